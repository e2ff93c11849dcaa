/*
 * Checks which part of a message wins: a set flag gives "/compact", else the optional text stands
 * alone, else browser text goes before the user's, else the user's text is returned with its
 * spaces.
 */
#include <gtest/gtest.h>

#include "agents/message_text.h"

namespace aruv {
namespace {

TEST(MessageText, FirstRuleThatApplies) {
  struct {
    MessageParts parts;
    const char* expected;
  } cases[] = {
      {{true, "skill", "tabs", "/COMPACT"}, "/compact"},
      {{false, "Use the skill.", "tabs", "hi"}, "Use the skill."},
      {{false, std::nullopt, "Tab 1: example.com", "Find it"}, "[Browser]\nTab 1: example.com\n\n[User]\nFind it"},
      {{false, std::nullopt, "", "  just this  "}, "  just this  "},
  };
  for (const auto& c : cases) EXPECT_EQ(message_text(c.parts), c.expected);
}

}  // namespace
}  // namespace aruv
