/*
 * Pins down how a Cursor prompt is put together. One table checks that a slash at the very start
 * or right after white space gets a zero width space in front of it, while slashes inside words
 * and URLs stay as they are. The other checks which blocks appear and what is escaped: the
 * instructions and the browser text are, but the user's own text keeps its leading slash.
 */
#include "agents/cursor_prompt.h"

#include <gtest/gtest.h>

namespace aruv {
namespace {

// A std::string rather than a literal, so that the tables can join it to literals with +.
const std::string Z = "\xE2\x80\x8B";  // zero width space

TEST(CursorPrompt, EscapeSlashCommands) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"/compact", Z + "/compact"},
      {"run /help now", "run " + Z + "/help now"},
      {"a/b and http://x/y", "a/b and http://x/y"},
      {"\t/a\n/b\v/c\f/d\r/e", "\t" + Z + "/a\n" + Z + "/b\v" + Z + "/c\f" + Z + "/d\r" + Z + "/e"},
      {"nbsp\xC2\xA0/x", "nbsp\xC2\xA0" + Z + "/x"},
      {"en\xE2\x80\x80/x em\xE2\x80\x8A/y", "en\xE2\x80\x80" + Z + "/x em\xE2\x80\x8A" + Z + "/y"},
      {"ideo\xE3\x80\x80/x", "ideo\xE3\x80\x80" + Z + "/x"},
      {"bom\xEF\xBB\xBF/x", "bom\xEF\xBB\xBF" + Z + "/x"},
      {"zwsp" + Z + "/x", "zwsp" + Z + "/x"},  // not White_Space: left alone
      {"//", Z + "//"},
      {"a //", "a " + Z + "//"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_slash_commands(c.in), c.out) << c.in;
}

TEST(CursorPrompt, Compose) {
  struct Case {
    const char* name;
    std::optional<std::string> instructions;
    std::string browser, user, out;
  } cases[] = {
      {"user text alone", std::nullopt, "", "/fix it", "/fix it"},
      {"all three", "Use tools. Try /search first.", "Tab: x", "/fix it",
       "[Instructions]\nUse tools. Try " + Z + "/search first.\n\n[Browser]\nTab: x\n\n[User]\n/fix it"},
      {"browser only", std::nullopt, "/path on a line", "hi", "[Browser]\n" + Z + "/path on a line\n\n[User]\nhi"},
      {"empty instructions still make a block", "", "", "hi", "[Instructions]\n\n\n[User]\nhi"},
  };
  for (const auto& c : cases) {
    // Keeps nullopt apart from an empty string: the first gives no [Instructions] block, the
    // second gives one with an empty body. The view points into the case, which outlives the call.
    auto instructions = c.instructions ? std::optional<std::string_view>(*c.instructions) : std::nullopt;
    EXPECT_EQ(compose_cursor_prompt(instructions, c.browser, c.user), c.out) << c.name;
  }
}

}  // namespace
}  // namespace aruv
