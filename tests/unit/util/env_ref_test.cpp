// One rule for what an environment reference is, shared by the expander and the redactors.
#include <gtest/gtest.h>

#include <string>

#include "util/env_ref.h"

namespace aruv {
namespace {

TEST(SkipEnvRef, StepsOverReferencesWithIdentifierNames) {
  struct Case {
    const char* text;
    size_t at;
    size_t past;
  } cases[] = {
      {"${API_KEY:-none}", 0, 16},
      {"${env:HOME}/x", 0, 11},
      {"a${B}", 1, 5},
      {"${B:-}", 0, 6},
      {"${B:-x:y}", 0, 9},
      // Not a reference: no closing brace, a name that is not an identifier, no "${" at `at`.
      {"${B:-x", 0, 0},
      {"${1A}", 0, 0},
      {"${A-B:-x}", 0, 0},
      {"$B", 0, 0},
      {"x${B}", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(skip_env_ref(c.text, c.at), c.past) << c.text;
}

}  // namespace
}  // namespace aruv
