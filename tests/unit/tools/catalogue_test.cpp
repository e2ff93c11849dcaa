/*
 * Pins down the browser tools offered to clients and the check of their arguments. The first tests
 * compare names, order, schemas, titles and hints with fixed values; as the JSON is compared as
 * text, a change of wording or key fails too. The last one feeds calls to validate_tool_call and
 * expects either success or one exact message. Limits that the schemas shown here leave out, such
 * as the length of a key name, are enforced by that validator.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/dirs.h"
#include "tools/catalogue.h"

namespace aruv {
namespace {

// The other catalogue tests pick tools by index, so a tool added or moved here shifts their
// numbers as well: [8] is scroll only while eight names come before it.
TEST(Catalogue, NamesInFixedOrder) {
  EXPECT_EQ(tool_names(), (std::vector<std::string>{"open_tab", "list_tabs", "snapshot", "click", "hover", "fill",
                                                     "select_option", "press_key", "scroll", "upload_file",
                                                     "screenshot", "navigate", "close_tab"}));
}

TEST(Catalogue, ToolsListEntriesAreExact) {
  const Json& tools = tools_list()["tools"];
  ASSERT_EQ(tools.size(), 13u);
  // A tool without arguments still gets a full schema, with empty "properties" and "required" and
  // with extra properties forbidden.
  EXPECT_EQ(dump_json(tools[1]),
            R"({"annotations":{"openWorldHint":false,"readOnlyHint":true,"title":"List tabs"},)"
            R"("description":"List the tab handles owned by this connection with their URL and title.",)"
            R"("inputSchema":{"additionalProperties":false,"properties":{},"required":[],"type":"object"},)"
            R"("name":"list_tabs","title":"List tabs"})");
  // Only "tab" is required, although a call needs one of "pixels" or "uid" as well. The schema
  // does not state that rule; validate_tool_call enforces it.
  EXPECT_EQ(dump_json(tools[8]),
            R"({"annotations":{"destructiveHint":false,"openWorldHint":true,"readOnlyHint":false,"title":"Scroll page"},)"
            R"("description":"Scroll the page vertically by signed pixels (positive is down), or scroll an element )"
            R"(into view with `uid`. Returns the snapshot of the new viewport.","inputSchema":{"additionalProperties":)"
            R"(false,"properties":{"pixels":{"maximum":5000,"minimum":-5000,"type":"integer"},"tab":{"description":)"
            R"("Tab handle returned by open_tab","type":"string"},"uid":{"description":"Element uid from a snapshot, )"
            R"(without brackets, e.g. e42","type":"string"}},"required":["tab"],"type":"object"},"name":"scroll",)"
            R"("title":"Scroll page"})");
  // The keys of an object come out in alphabetical order, but "required" is an array and keeps its
  // own: tab, uid, path.
  EXPECT_EQ(dump_json(tools[9]["inputSchema"]),
            R"({"additionalProperties":false,"properties":{"path":{"description":"Absolute path of the local file )"
            R"(to attach","type":"string"},"tab":{"description":"Tab handle returned by open_tab","type":"string"},)"
            R"("uid":{"description":"Element uid from a snapshot, without brackets, e.g. e42","type":"string"}},)"
            R"("required":["tab","uid","path"],"type":"object"})");
  EXPECT_EQ(dump_json(tools[5]["inputSchema"]["properties"]["submit"]), R"({"type":"boolean"})");
  // The schema gives no length limit, yet the validator refuses an empty key name and one of 41
  // characters.
  EXPECT_EQ(dump_json(tools[7]["inputSchema"]["properties"]["key"]),
            R"({"description":"Key name, optionally with modifiers joined by +","type":"string"})");
  EXPECT_EQ(dump_json(tools[2]["inputSchema"]["properties"]["find"]),
            R"({"description":"Text to search for","type":"string"})");
  EXPECT_EQ(dump_json(tools[0]["inputSchema"]["properties"]["url"]), R"({"type":"string"})");
  EXPECT_EQ(tools[12]["description"], "Close your tab.");
}

// What clients decide approvals and plan-mode use from. Hints that mean nothing for a tool
// (destructive or idempotent on a read-only one) are absent, as is an idempotent hint that does not hold.
TEST(Catalogue, EveryToolHasATitleAndTheHintsOfWhatItDoes) {
  struct Case {
    const char* name;
    const char* title;
    // An empty value means the hint must be absent from the JSON, which is not the same as false.
    std::optional<bool> read_only, destructive, idempotent;
    bool open_world;
  } cases[] = {
      {"open_tab", "Open tab", false, false, std::nullopt, true},
      {"list_tabs", "List tabs", true, std::nullopt, std::nullopt, false},
      {"snapshot", "Read page snapshot", true, std::nullopt, std::nullopt, true},
      {"click", "Click element", false, true, std::nullopt, true},
      {"hover", "Hover element", false, false, true, true},
      {"fill", "Fill field", false, true, std::nullopt, true},
      {"select_option", "Select option", false, true, true, true},
      {"press_key", "Press key", false, true, std::nullopt, true},
      {"scroll", "Scroll page", false, false, std::nullopt, true},
      {"upload_file", "Upload file", false, true, std::nullopt, true},
      {"screenshot", "Take screenshot", true, std::nullopt, std::nullopt, true},
      {"navigate", "Navigate tab", false, false, std::nullopt, true},
      {"close_tab", "Close tab", false, true, true, false},
  };
  const Json& tools = tools_list()["tools"];
  // The table is read by the tools' index below, so a difference in length has to stop the test
  // first.
  ASSERT_EQ(tools.size(), std::size(cases));
  for (size_t i = 0; i < tools.size(); ++i) {
    const Case& c = cases[i];
    const Json& tool = tools[i];
    // Stops at the first tool out of order, as each later row would then be compared with the
    // wrong tool.
    ASSERT_EQ(tool["name"], c.name);
    EXPECT_EQ(tool["title"], c.title) << c.name;
    const Json& hints = tool["annotations"];
    EXPECT_EQ(hints["title"], c.title) << c.name;
    // Looks for the key before reading it, so a missing hint becomes an empty optional and cannot
    // pass for false.
    auto hint = [&](const char* key) -> std::optional<bool> {
      if (!hints.contains(key)) return std::nullopt;
      return hints[key].get<bool>();
    };
    EXPECT_EQ(hint("readOnlyHint"), c.read_only) << c.name;
    EXPECT_EQ(hint("destructiveHint"), c.destructive) << c.name;
    EXPECT_EQ(hint("idempotentHint"), c.idempotent) << c.name;
    // The expected value is a plain bool, which an empty optional never equals, so every tool must
    // carry this hint.
    EXPECT_EQ(hint("openWorldHint"), c.open_world) << c.name;
    // The results are text and pictures the agent reads: no structured output to replace them.
    EXPECT_FALSE(tool.contains("outputSchema")) << c.name;
  }
}

// The order of the checks decides the message. Missing arguments come first: {force, tab: 1} for
// click gives "Missing uid", though both members are bad too. Then the members are taken in key
// order, unexpected or invalid alike: "aaa" is reported before the bad "tab", but the bad "tab"
// before "zzz". The rule that scroll takes exactly one of pixels or uid comes last.
TEST(ValidateToolCall, FirstFailureWins) {
  // What counts as absolute depends on the platform, so the path is chosen at run time; the
  // relative one is relative everywhere.
  const std::string abs_path = platform::is_absolute_path("/x") ? "/tmp/a.txt" : "C:\\a.txt";
  const std::string rel_path = "a.txt";
  struct Case {
    std::string name;
    // The JSON type counts as well as the value: pixels of 10.0 is refused although it is whole,
    // because it is a floating-point number. An empty string is fine as a value to fill in, which
    // clears nothing else from the checks, but not as a key or as text to find.
    Json args;
    std::string error;  // empty: valid
  } cases[] = {
      {"open_tab", {{"url", "HTTPS://example.com"}}, ""},
      {"open_tab", {{"url", "http://x"}}, ""},
      {"open_tab", {{"url", "ftp://example.com"}}, "Invalid url"},
      {"open_tab", {{"url", "https://"}}, "Invalid url"},
      {"open_tab", {{"url", "example.com"}}, "Invalid url"},
      {"open_tab", {{"url", "https://" + std::string(8192 - 8, 'a')}}, ""},
      {"open_tab", {{"url", "https://" + std::string(8193 - 8, 'a')}}, "Invalid url"},
      {"open_tab", {{"url", "back"}}, "Invalid url"},
      {"navigate", {{"tab", "t"}, {"url", "back"}}, ""},
      {"navigate", {{"tab", "t"}, {"url", "forward"}}, ""},
      {"navigate", {{"tab", "t"}, {"url", "Back"}}, "Invalid url"},
      {"fill", {{"tab", "t"}, {"uid", "e1"}, {"value", ""}}, ""},
      {"fill", {{"tab", "t"}, {"uid", "e1"}, {"value", std::string(100001, 'v')}}, "Invalid value"},
      {"fill", {{"tab", "t"}, {"uid", "e1"}, {"value", "v"}, {"submit", "yes"}}, "Invalid submit"},
      {"press_key", {{"tab", "t"}, {"key", ""}}, "Invalid key"},
      {"press_key", {{"tab", "t"}, {"key", std::string(40, 'k')}}, ""},
      {"press_key", {{"tab", "t"}, {"key", std::string(41, 'k')}}, "Invalid key"},
      {"snapshot", {{"tab", "t"}, {"find", ""}}, "Invalid find"},
      {"snapshot", {{"tab", "t"}, {"find", std::string(200, 'f')}}, ""},
      {"scroll", {{"tab", "t"}, {"pixels", 5000}}, ""},
      {"scroll", {{"tab", "t"}, {"pixels", -5000}}, ""},
      {"scroll", {{"tab", "t"}, {"pixels", 5001}}, "Invalid pixels"},
      {"scroll", {{"tab", "t"}, {"pixels", -5001}}, "Invalid pixels"},
      {"scroll", {{"tab", "t"}, {"pixels", 2.5}}, "Invalid pixels"},
      {"scroll", {{"tab", "t"}, {"pixels", 10.0}}, "Invalid pixels"},
      {"scroll", {{"tab", "t"}, {"pixels", 1}, {"uid", "e1"}}, "scroll needs exactly one of pixels or uid"},
      {"scroll", {{"tab", "t"}}, "scroll needs exactly one of pixels or uid"},
      {"scroll", {{"tab", "t"}, {"uid", "e1"}}, ""},
      // Bad values are reported before the pixels/uid rule.
      {"scroll", {{"tab", 3}, {"pixels", 1}, {"uid", "e1"}}, "Invalid tab"},
      {"click", {{"tab", "t"}, {"uid", "e1"}, {"force", true}}, "Unexpected argument force"},
      // Missing arguments first, then members in key order.
      {"click", {{"force", true}, {"tab", 1}}, "Missing uid"},
      {"click", {{"aaa", 1}, {"tab", 1}, {"uid", "e"}}, "Unexpected argument aaa"},
      {"click", {{"tab", 1}, {"uid", "e"}, {"zzz", 1}}, "Invalid tab"},
      {"click", {{"tab", "t"}, {"uid", std::string(257, 'u')}}, "Invalid uid"},
      {"click", {{"tab", "t"}, {"uid", std::string(256, 'u')}}, ""},
      {"close_tab", {{"tab", 1}}, "Invalid tab"},
      {"close_tab", Json::object(), "Missing tab"},
      {"list_tabs", Json::object(), ""},
      {"list_tabs", {{"tab", "t"}}, "Unexpected argument tab"},
      {"Click", {{"tab", "t"}}, "Unknown browser tool"},
      {"upload_file", {{"tab", "t"}, {"uid", "e"}, {"path", abs_path}}, ""},
      {"upload_file", {{"tab", "t"}, {"uid", "e"}, {"path", rel_path}}, "Invalid path"},
      {"upload_file", {{"tab", "t"}, {"uid", "e"}, {"path", abs_path + std::string(1025, 'p')}}, "Invalid path"},
  };
  for (const auto& c : cases) {
    Status s = validate_tool_call(c.name, c.args);
    if (c.error.empty()) {
      // The message is read only if there is an error, since a valid call has none to read.
      EXPECT_TRUE(s.ok()) << c.name << " " << dump_json(c.args) << ": " << (s ? "" : s.error().message);
    } else {
      // Has to stop the test when a bad call is accepted, because the next line reads the error.
      ASSERT_FALSE(s.ok()) << c.name << " " << dump_json(c.args);
      EXPECT_EQ(s.error().message, c.error) << c.name << " " << dump_json(c.args);
    }
  }
}

}  // namespace
}  // namespace aruv
