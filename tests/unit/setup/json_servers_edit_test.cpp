/*
 * Adds, finds and removes one server under "mcpServers" in a JSON settings file that may hold
 * comments, while leaving the user's text as it was. The edits work on text, so indentation,
 * comments and commas can be compared exactly; parsing serves to check the meaning of the result.
 * Adding and then removing gives back the same bytes if "mcpServers" was there before.
 */
#include <gtest/gtest.h>

#include "setup/json_servers_edit.h"
#include "util/json.h"

namespace aruv {
namespace {

// Holds backslashes, quotes and a space, so the command comes back equal only if it was escaped
// properly.
const std::string kBinary = "C:\\Users\\u \"q\"\\aruv-browser.exe";

// Comments are skipped, but malformed text throws and so fails the test.
Json parsed(const std::string& text) { return Json::parse(text, nullptr, true, /*ignore_comments=*/true); }

// The cases vary indentation, tabs, comments and compact form. The one with "}" and "{" inside
// strings would mislead an edit that only counted braces.
TEST(JsonServersEdit, AddKeepsTheUsersTextAndRemoveGivesItBack) {
  const std::string cases[] = {
      "{}",
      "{}\n",
      "{\n  \"theme\": \"dark\"\n}\n",
      "{\n    \"theme\": \"dark\", // my theme\n    \"mcpServers\": {\n        \"mine\": {\"command\": \"x\"}\n    }\n}\n",
      "{\"mcpServers\":{\"mine\":{\"command\":\"x\"}},\"a\":[1,2]}",
      "{\n  /* servers */ \"mcpServers\": {}\n}",
      "{\n\t\"mcpServers\": {\n\t\t\"a\": {},\n\t\t\"b\": {\"args\": [\"}\", \"{\"]}\n\t}\n}\n",
  };
  for (const std::string& text : cases) {
    auto added = with_json_server(text, "aruv-browser", kBinary);
    ASSERT_TRUE(added) << text << ": " << added.error().message;
    Json after = parsed(*added);
    EXPECT_EQ(after["mcpServers"]["aruv-browser"], (Json{{"command", kBinary}, {"args", {"mcp"}}})) << *added;
    auto found = find_json_server(*added, "aruv-browser");
    ASSERT_TRUE(found && found->present) << *added;
    EXPECT_EQ(found->command, kBinary);
    // Everything of the user's is where it was.
    Json before = parsed(text);
    for (auto& [key, value] : before.items()) {
      if (key != "mcpServers") {
        EXPECT_EQ(after[key], value) << key;
      }
    }
    if (before.contains("mcpServers")) {
      for (auto& [key, value] : before["mcpServers"].items()) EXPECT_EQ(after["mcpServers"][key], value) << key;
    }
    auto removed = without_json_server(*added, "aruv-browser");
    ASSERT_TRUE(removed) << removed.error().message;
    // With "mcpServers" there from the start, removal must restore the text byte for byte. Without
    // it, the object that was added stays behind empty, so the values are compared instead: "{}"
    // ends as an object holding an empty "mcpServers".
    if (before.contains("mcpServers")) {
      EXPECT_EQ(*removed, text) << *added;
    } else {
      EXPECT_EQ(parsed(*removed), [&] { Json j = before; j["mcpServers"] = Json::object(); return j; }()) << *removed;
    }
  }
}

TEST(JsonServersEdit, EmptyFileAndEntriesInTheMiddle) {
  auto fresh = with_json_server("", "aruv-browser", "/opt/a");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, "{\n  \"mcpServers\": {\n    \"aruv-browser\": {\"command\": \"/opt/a\", \"args\": [\"mcp\"]}\n  }\n}\n");
  // Removing an entry must take exactly one comma with it, whether the entry is in the middle or
  // first, or the rest would no longer be valid JSON.
  const std::string middle = "{\"mcpServers\": {\"a\": 1, \"aruv-browser\": {\"command\": \"/x\"}, \"b\": 2}}";
  EXPECT_EQ(*without_json_server(middle, "aruv-browser"), "{\"mcpServers\": {\"a\": 1, \"b\": 2}}");
  const std::string first = "{\"mcpServers\": {\"aruv-browser\": {}, \"b\": 2}}";
  EXPECT_EQ(*without_json_server(first, "aruv-browser"), "{\"mcpServers\": {\"b\": 2}}");
  EXPECT_EQ(find_json_server(middle, "aruv-browser")->command, "/x");
  EXPECT_FALSE(find_json_server("{\"mcpServers\": {\"a\": 1}}", "aruv-browser")->present);
  // Trailing commas, which these CLIs' readers accept, are kept as they are.
  const std::string trailing = "{\n  \"mcpServers\": {\n    \"a\": [1,],\n  },\n}\n";
  // The comma after "a" now separates the two entries, and the new last entry gets a trailing
  // comma of its own, so removal can restore the text exactly.
  auto added = with_json_server(trailing, "aruv-browser", "/x");
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(*added, "{\n  \"mcpServers\": {\n    \"a\": [1,],\n    \"aruv-browser\": {\"command\": \"/x\", \"args\": [\"mcp\"]},\n  },\n}\n");
  EXPECT_EQ(*without_json_server(*added, "aruv-browser"), trailing);
}

// Reading and adding both refuse: a wrong top-level type, a missing value, an unclosed object or
// comment, and text after the end.
TEST(JsonServersEdit, RefusesWhatIsNotJson) {
  for (const char* text : {"[1]", "{\"a\": }", "{\"a\": 1", "{/* open", "{} x"}) {
    EXPECT_FALSE(find_json_server(text, "aruv-browser")) << text;
    EXPECT_FALSE(with_json_server(text, "aruv-browser", "/x")) << text;
  }
  // This is valid JSON, but a list has no place for a named server, and replacing it would lose
  // the user's value.
  EXPECT_FALSE(with_json_server("{\"mcpServers\": []}", "aruv-browser", "/x"));
}

}  // namespace
}  // namespace aruv
