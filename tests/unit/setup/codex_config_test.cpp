/*
 * Edits Codex's TOML configuration as text and checks that the user's own lines survive.
 * with_codex_entry adds the server entry, find_codex_entry parses the result and says whether an
 * entry is present, whether it starts our binary and on which line its table header stands, and
 * without_codex_entry needs that line to cut the table out again.
 */
#include <gtest/gtest.h>

#include "setup/codex_config.h"

namespace aruv {
namespace {

const std::string kBinary = "/home/u/.local/share/AruvBrowser/aruv-browser";

TEST(CodexConfig, AddThenRemoveGivesBackTheUsersText) {
  const std::string cases[] = {
      "",
      "model = \"o3\"\n",
      "# only a comment, no newline at the end",
      "model = \"o3\" # mine\n\n[mcp_servers.mine]\ncommand = \"x\"\n",
      "[profiles.fast]\nmodel = \"o4-mini\"\n\n# trailing note\n",
  };
  for (const std::string& text : cases) {
    const std::string added = with_codex_entry(text, kBinary);
    // The user's text must be an untouched prefix of the result: the entry goes after it, with
    // nothing before it reformatted.
    EXPECT_EQ(added.compare(0, text.size(), text), 0) << text;
    auto entry = find_codex_entry(added, kBinary);
    ASSERT_TRUE(entry) << entry.error().message;
    // header_line is checked here because the removal below dereferences it.
    ASSERT_TRUE(entry->present && entry->ours && entry->header_line) << added;
    std::string removed = without_codex_entry(added, *entry->header_line);
    // The newline added to a last line without one stays: the only change left.
    std::string expected = text.empty() || text.back() == '\n' ? text : text + "\n";
    EXPECT_EQ(removed, expected) << added;
  }
}

// The cut starts at the header and takes in a key the user added and the subtable .env, which
// belongs to the same server. It stops before the comment above the next table, since that comment
// describes what follows.
TEST(CodexConfig, RemovingKeepsWhatFollowsAndItsComments) {
  const std::string text = "a = 1\n\n" + codex_block(kBinary) + "extra = true\n[mcp_servers.aruv-browser.env]\nX = \"1\"\n\n"
                           "# about the next table\n[mcp_servers.next]\ncommand = \"n\"\n";
  auto entry = find_codex_entry(text, kBinary);
  ASSERT_TRUE(entry && entry->header_line);
  EXPECT_EQ(without_codex_entry(text, *entry->header_line),
            "a = 1\n\n# about the next table\n[mcp_servers.next]\ncommand = \"n\"\n");
}

// An entry counts as ours only when its command is kBinary, whichever form it is written in. An
// inline table or dotted key has no table header of its own, so header_line stays empty and there
// is no line to hand to without_codex_entry.
TEST(CodexConfig, FindsForeignEntriesInEveryForm) {
  struct Case {
    std::string text;
    bool present, ours, header;
  } cases[] = {
      {"[mcp_servers.other]\ncommand = \"x\"\n", false, false, false},
      {"[mcp_servers.aruv-browser]\ncommand = \"/opt/aruv\"\n", true, false, true},
      {"[mcp_servers]\naruv-browser = { command = \"" + kBinary + "\" }\n", true, true, false},
      {"mcp_servers.aruv-browser.command = \"" + kBinary + "\"\n", true, true, false},
      {"[mcp_servers.\"aruv-browser\"]\ncommand = 3\n", true, false, false},
  };
  for (const auto& c : cases) {
    auto entry = find_codex_entry(c.text, kBinary);
    ASSERT_TRUE(entry) << c.text;
    EXPECT_EQ(entry->present, c.present) << c.text;
    EXPECT_EQ(entry->ours, c.ours) << c.text;
    EXPECT_EQ(entry->header_line.has_value(), c.header) << c.text;
  }
  // Broken TOML is an error, not "no entry"; otherwise a caller could go on to add to a file it
  // cannot read.
  EXPECT_FALSE(find_codex_entry("[broken\n", kBinary));
}

// Quotes, backslashes and the control character 0x7f must be escaped in a TOML basic string. The
// path goes through writing and parsing, so a missed escape shows as a different command or a
// parse error.
TEST(CodexConfig, PathsWithQuotesAndBackslashesStayExact) {
  const std::string odd = "C:\\Users\\a \"b\"\\AppData\\Local\\AruvBrowser\\aruv-browser.exe\x7f";
  auto entry = find_codex_entry(with_codex_entry("", odd), odd);
  ASSERT_TRUE(entry) << entry.error().message;
  EXPECT_EQ(entry->command, odd);
  EXPECT_TRUE(entry->ours);
}

}  // namespace
}  // namespace aruv
