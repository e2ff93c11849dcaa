#include <gtest/gtest.h>

#include "secrets/secret_text.h"

namespace aruv {
namespace {

// Only plain references count: a name, at most an empty default. A default with text in it, or
// something that is not a name, is text that may itself be a secret.
TEST(SecretText, OnlyPlainEnvironmentReferencesAreRemoved) {
  struct {
    std::string text;
    std::string removed;
  } cases[] = {
      {"", ""},
      {"${A}", ""},
      {"${env:TOKEN_2}", ""},
      {"${_A:-}", ""},
      {"x${A}y${B}z", "xyz"},
      {"${A}${env:B}", ""},
      {"${A:-secret}", "${A:-secret}"},
      {"${1A}", "${1A}"},
      {"${A B}", "${A B}"},
      {"${}", "${}"},
      {"${env:}", "${env:}"},
      {"${env:env:A}", "${env:env:A}"},
      {"${A", "${A"},
      {"${A:-:-}", "${A:-:-}"},
      {"$A", "$A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remove_env_refs(c.text), c.removed) << c.text;
    EXPECT_EQ(only_env_refs(c.text), c.removed.empty()) << c.text;
  }
}

}  // namespace
}  // namespace aruv
