// Codex's JSON event lines as chat events: hand-made lines for each rule here; the lines the real
// CLI printed are in tests/fixtures/codex (see record.mjs there).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/codex_event_parser.h"
#include "support/agent_lines.h"
#include "support/recorded_fixtures.h"

namespace aruv {
namespace {

// The ellipsis takes three bytes in UTF-8, and the limits below treat it in two ways. Commands and
// command output count it inside their limit (297 bytes of text plus 3 make 300), while error
// messages and agent messages get it on top of the full limit (2000 plus 3).
const std::string kEllipsis = "\xE2\x80\xA6";

// The caller owns the state here, so it carries over from line to line.
Json parse_all(const std::vector<std::string>& lines, TurnParseState& state) {
  return testing::parse_lines(parse_codex_line, lines, state);
}

// Each call starts with a fresh state, so an item announced in one call is unknown in the next.
// Tests that depend on earlier lines must pass them all in one list.
Json parse_all(const std::vector<std::string>& lines, SecretSet secrets = {}) {
  TurnParseState state(std::move(secrets), false);
  return parse_all(lines, state);
}

// Expected events are compared as parsed values, so spacing and key order in the literals do not
// matter. Malformed text throws instead of yielding a value that could match.
Json events(const char* json) { return Json::parse(json); }

// A missing recording is reported by name but does not end the test: the caller goes on with an
// empty list, which without_time has to cope with.
std::vector<std::string> recorded(const char* name) {
  auto lines = testing::fixture_lines(std::string("codex/") + name + ".jsonl");
  EXPECT_FALSE(lines.empty()) << name << " is not among the recorded fixtures";
  return lines;
}

// The last event is "done" with the time since "thread.started", which cannot be written down:
// it must be a whole number of milliseconds, and is then set to 0.
Json without_time(Json out) {
  EXPECT_FALSE(out.empty());
  // EXPECT_FALSE only records the failure, and back() on an empty array is undefined, so the
  // function has to leave here.
  if (out.empty()) return out;
  Json& done = out.back();
  // A missing "ms" is inserted as null by the [] access and fails this check, just as an explicit
  // null does. Only turns whose recording includes the thread's start can go through here.
  EXPECT_TRUE(done["ms"].is_number_integer()) << done;
  done["ms"] = 0;
  return out;
}

// Both "text" and "resumed" expect the same session id, so a resumed turn reports the thread it
// continues. The two tool recordings differ in their results: a shell command repeats its input
// and adds the exit code, while the browser tool gives only the text.
TEST(CodexEventParser, RecordedTurns) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"text", R"json([{"type":"session","id":"01a272ff-a103-75a0-9e4f-2fb346e102a8"},
                   {"type":"text","text":"Hello from the fake model."},
                   {"type":"done","ok":true,"ms":0}])json"},
      {"resumed", R"json([{"type":"session","id":"01a272ff-a103-75a0-9e4f-2fb346e102a8"},
                      {"type":"text","text":"Hello from the fake model."},
                      {"type":"done","ok":true,"ms":0}])json"},
      {"browser_tool", R"json([{"type":"session","id":"01a272ff-b4df-7842-ad95-25d5aa1a25ef"},
                           {"type":"tool","id":"item_1","name":"list_tabs","input":{}},
                           {"type":"tool_result","id":"item_1","ok":true,
                            "text":"tab-1 https://example.com/ \"Example Domain\" (current)"},
                           {"type":"text","text":"All done."},
                           {"type":"done","ok":true,"ms":0}])json"},
      {"shell_tool", R"json([{"type":"session","id":"01a272ff-bf77-77d1-a669-d0254abfbc70"},
                         {"type":"tool","id":"item_1","name":"command_execution",
                          "input":{"command":"/bin/bash -lc 'echo fake-shell-output'"}},
                         {"type":"tool_result","id":"item_1","ok":true,"text":"fake-shell-output\n",
                          "input":{"command":"/bin/bash -lc 'echo fake-shell-output'"},"exitCode":0},
                         {"type":"text","text":"All done."},
                         {"type":"done","ok":true,"ms":0}])json"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_time(parse_all(recorded(c.name))), events(c.expected)) << c.name;
}

// The same message is expected twice, since repeated errors are not folded into one. The closing
// "done" has no "ms" when the turn failed, which is why this recording is compared directly and
// not through without_time.
TEST(CodexEventParser, RecordedFailure) {
  // The message is itself JSON text. It must come through as a plain string and not be parsed into
  // an object.
  const std::string message =
      R"({"error":{"type":"invalid_request_error","code":"invalid_request","message":"The fake model refused this request."}})";
  Json expected = {{{"type", "session"}, {"id", "01a272ff-ca02-7d43-870e-3fd87db0f1dc"}},
                   {{"type", "error"}, {"message", message}},
                   {{"type", "error"}, {"message", message}},
                   {{"type", "done"}, {"ok", false}}};
  EXPECT_EQ(parse_all(recorded("error")), expected);
}

// The secrets are pieces of the recordings themselves. The second one sits in the middle of a
// session id, which shows that ids pass through redaction as well as commands and output, and that
// only the matching part is replaced: the rest of the id and the trailing newline stay.
TEST(CodexEventParser, RecordedIdsAndTextsAreRedacted) {
  SecretSet secrets;
  secrets.insert("fake-shell-output");
  secrets.insert("b4df-7842");
  Json shell = parse_all(recorded("shell_tool"), secrets);
  EXPECT_EQ(shell[1]["input"]["command"], "/bin/bash -lc 'echo [redacted]'");
  EXPECT_EQ(shell[2]["text"], "[redacted]\n");
  Json browser = parse_all(recorded("browser_tool"), secrets);
  EXPECT_EQ(browser[0]["id"], "01a272ff-[redacted]-ad95-25d5aa1a25ef");
}

// Each line gets its own state. Among the less obvious cases, an agent message counts only once it
// is completed, not when it starts, and an item whose id is missing or is not a string gives no
// event even if its type is known.
TEST(CodexEventParser, LinesThatGiveNothing) {
  for (const char* line : {"", "not json", "[1]", "\"x\"", R"({"type":"turn.started"})", R"({"type":5})",
                           R"({"type":"item.started","item":{"type":"reasoning","id":"r1"}})",
                           R"({"type":"item.started","item":{"type":"agent_message","id":"m","text":"x"}})",
                           R"({"type":"item.completed","item":{"type":"command_execution","id":7}})",
                           R"({"type":"item.started","item":{"type":"file_change"}})", R"({"type":"item.completed"})"})
    EXPECT_EQ(parse_all({line}), Json::array()) << line;
}

// A message that is missing or not a string becomes "Agent failed", so an error event still has
// text to show. A failed turn gives two events, the error first and then "done". A completed turn
// without a preceding "thread.started" has no start to measure from, so its "ms" is null.
TEST(CodexEventParser, SessionErrorsAndDone) {
  struct Case {
    std::vector<std::string> lines;
    const char* expected;
  } cases[] = {
      {{R"({"type":"thread.started","thread_id":"019a-abc"})"}, R"([{"type":"session","id":"019a-abc"}])"},
      {{R"({"type":"error","message":"Reconnecting... 1/5"})"}, R"([{"type":"error","message":"Reconnecting... 1/5"}])"},
      {{R"({"type":"error","message":3})"}, R"([{"type":"error","message":"Agent failed"}])"},
      {{R"({"type":"turn.failed","error":{"message":"quota exceeded"}})"},
       R"([{"type":"error","message":"quota exceeded"},{"type":"done","ok":false}])"},
      {{R"({"type":"turn.failed"})"}, R"([{"type":"error","message":"Agent failed"},{"type":"done","ok":false}])"},
      {{R"({"type":"turn.completed","usage":{}})"}, R"([{"type":"done","ok":true,"ms":null}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_all(c.lines), events(c.expected)) << c.lines[0];
}

TEST(CodexEventParser, DoneMeasuresFromThreadStart) {
  TurnParseState state({}, false);
  parse_codex_line(R"({"type":"thread.started","thread_id":"t"})", state);
  // Moving the start back 1500 ms stands in for waiting. The dereference relies on the line above
  // having set started_at. The upper bound of 60000 leaves room for a slow machine, yet a result
  // in microseconds, at least 1500000, would fail it.
  state.started_at = *state.started_at - std::chrono::milliseconds(1500);
  auto out = parse_codex_line(R"({"type":"turn.completed"})", state);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_TRUE(out[0]["ms"].is_number_integer());
  EXPECT_GE(out[0]["ms"].get<int64_t>(), 1500);
  EXPECT_LT(out[0]["ms"].get<int64_t>(), 60000);
}

TEST(CodexEventParser, ErrorTextIsRedactedAndClipped) {
  SecretSet secrets;
  secrets.insert("hunter2-secret");
  std::string long_message(2100, 'x');
  Json out = parse_all({R"({"type":"error","message":"bad key hunter2-secret"})",
                        R"({"type":"error","message":")" + long_message + "\"}"},
                       secrets);
  EXPECT_EQ(out[0]["message"], "bad key [redacted]");
  EXPECT_EQ(out[1]["message"], std::string(2000, 'x') + kEllipsis);
}

// A completion whose start was not seen gives the tool event as well as the result, so a result
// has its tool before it. In the four-line case the first start announces item_1, the second adds
// nothing, the first completion gives the result and ends the announcement, and the second
// completion therefore gives both events again.
TEST(CodexEventParser, CommandAnnouncedOnce) {
  const std::string started =
      R"({"type":"item.started","item":{"id":"item_1","type":"command_execution","command":"bash -lc ls","aggregated_output":"","exit_code":null,"status":"in_progress"}})";
  const std::string completed =
      R"({"type":"item.completed","item":{"id":"item_1","type":"command_execution","command":"bash -lc ls","aggregated_output":"a\nb\n","exit_code":0,"status":"completed"}})";
  const char* tool = R"({"type":"tool","id":"item_1","name":"command_execution","input":{"command":"bash -lc ls"}})";
  const char* result =
      R"({"type":"tool_result","id":"item_1","ok":true,"text":"a\nb\n","input":{"command":"bash -lc ls"},"exitCode":0})";
  EXPECT_EQ(parse_all({started, completed}), Json::array({events(tool), events(result)}));
  EXPECT_EQ(parse_all({completed}), Json::array({events(tool), events(result)}));
  // Started twice (a repeated line) still shows one tool; a second completion announces again.
  EXPECT_EQ(parse_all({started, started, completed, completed}),
            Json::array({events(tool), events(result), events(tool), events(result)}));
}

// A command is ok only with status "completed" and an integer exit code of 0. The 0.0 row fails on
// its type alone; as the JSON library treats 0.0 and 0 as equal, only the "ok" check can tell them
// apart. A missing exit code is passed on as null, and missing output as empty text.
TEST(CodexEventParser, CommandOutcome) {
  struct Case {
    const char* item_tail;
    bool ok;
    Json exit_code;
  } cases[] = {
      {R"("exit_code":1,"status":"completed")", false, 1},
      {R"("status":"completed")", false, nullptr},
      {R"("exit_code":0,"status":"failed")", false, 0},
      {R"("exit_code":0.0,"status":"completed")", false, 0.0},
      {R"("exit_code":0,"status":"completed")", true, 0},
  };
  for (const auto& c : cases) {
    std::string line = std::string(R"({"type":"item.completed","item":{"id":"c","type":"command_execution",)") + c.item_tail + "}}";
    Json out = parse_all({line});
    // With no start line before it, the completion gives the tool at index 0 and the result at
    // index 1. The assertion stops the test before the lines below index past the end.
    ASSERT_EQ(out.size(), 2u) << line;
    EXPECT_EQ(out[1]["ok"], c.ok) << line;
    EXPECT_EQ(out[1]["exitCode"], c.exit_code) << line;
    EXPECT_EQ(out[1]["text"], "") << line;
  }
}

TEST(CodexEventParser, FileChangesListAtMost32) {
  Json changes = Json::array();
  changes.push_back({{"kind", "add"}});  // no path: dropped, still counted
  for (int i = 1; i < 40; ++i) {
    std::string path = "f";
    path += std::to_string(i);
    // The first path gets a number as its kind, which must come out as an empty string while the
    // entry itself stays.
    changes.push_back({{"path", path}, {"kind", i == 1 ? Json(3) : Json("update")}});
  }
  Json line = {{"type", "item.completed"}, {"item", {{"id", "fc"}, {"type", "file_change"}, {"status", "completed"}, {"changes", changes}}}};
  Json out = parse_all({dump_json(line)});
  ASSERT_EQ(out.size(), 2u);
  const Json& listed = out[0]["input"]["changes"];
  // The limit applies to the entries read, not to those kept. Of the 40 entries the first 32 are
  // looked at, the one without a path falls out, and f1 to f31 remain.
  ASSERT_EQ(listed.size(), 31u);
  EXPECT_EQ(listed[0], events(R"({"path":"f1","kind":""})"));
  EXPECT_EQ(listed[30], events(R"({"path":"f31","kind":"update"})"));
  EXPECT_EQ(out[1]["input"], out[0]["input"]);
  EXPECT_EQ(out[1]["ok"], true);
  EXPECT_FALSE(out[1].contains("exitCode"));
  // Anything but an array lists nothing.
  Json bare = {{"type", "item.started"}, {"item", {{"id", "x"}, {"type", "file_change"}, {"changes", "a.txt"}}}};
  EXPECT_EQ(parse_all({dump_json(bare)}),
            events(R"([{"type":"tool","id":"x","name":"file_change","input":{"changes":[]}}])"));
}

TEST(CodexEventParser, CommandAndOutputAreClippedAndRedacted) {
  SecretSet secrets;
  secrets.insert("s3cr3t-token");
  Json line = {{"type", "item.completed"},
               {"item", {{"id", "c"}, {"type", "command_execution"}, {"command", "curl -H s3cr3t-token " + std::string(400, 'a')},
                         {"aggregated_output", std::string(500, 'b')}, {"exit_code", 0}, {"status", "completed"}}}};
  Json out = parse_all({dump_json(line)}, secrets);
  const std::string command = out[0]["input"]["command"];
  // Redaction comes before clipping. "curl -H [redacted] " is 19 bytes and the ellipsis 3, which
  // leaves 278 of the 300 for the letters. Clipping first would count the longer secret and leave
  // only 276.
  EXPECT_EQ(command, "curl -H [redacted] " + std::string(300 - 19 - 3, 'a') + kEllipsis);
  EXPECT_EQ(out[1]["text"], std::string(397, 'b') + kEllipsis);
}

// Unlike a command, a completed call gives only its result even if no start was seen. Content
// entries with text are joined by newlines, whatever their type, and the image without text adds
// no blank line. Either spelling of the error flag makes the call fail, and an error message takes
// the place of the content.
TEST(CodexEventParser, McpToolCalls) {
  struct Case {
    const char* item_tail;
    bool ok;
    const char* text;
  } cases[] = {
      {R"("status":"completed","result":{"content":[{"type":"text","text":"one"},{"type":"image"},{"text":"two"}]})", true, "one\ntwo"},
      {R"("status":"completed","result":{"content":[],"isError":true})", false, ""},
      {R"("status":"completed","result":{"content":[{"text":"x"}],"is_error":true})", false, "x"},
      {R"("status":"failed","error":{"message":"tool call failed"},"result":{"content":[{"text":"x"}]})", false, "tool call failed"},
      {R"("status":"in_progress")", false, ""},
  };
  for (const auto& c : cases) {
    std::string line = std::string(R"({"type":"item.completed","item":{"id":"m1","type":"mcp_tool_call","server":"aruv-browser","tool":"list_tabs",)") + c.item_tail + "}}";
    Json out = parse_all({line});
    ASSERT_EQ(out.size(), 1u) << line;
    EXPECT_EQ(out[0], (Json{{"type", "tool_result"}, {"id", "m1"}, {"ok", c.ok}, {"text", c.text}})) << line;
  }
  // The tool's own name is shown without its server, and the arguments become the input unchanged.
  EXPECT_EQ(parse_all({R"({"type":"item.started","item":{"id":"m1","type":"mcp_tool_call","server":"everything","tool":"echo","arguments":{"message":"hi"},"status":"in_progress"}})"}),
            events(R"([{"type":"tool","id":"m1","name":"echo","input":{"message":"hi"}}])"));
}

TEST(CodexEventParser, AgentMessageIsClipped) {
  // One byte over the limit of 131072 is enough to be cut, and the ellipsis then makes the text
  // longer than the limit.
  Json line = {{"type", "item.completed"}, {"item", {{"id", "m"}, {"type", "agent_message"}, {"text", std::string(131073, 'z')}}}};
  Json out = parse_all({dump_json(line)});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["text"], std::string(131072, 'z') + kEllipsis);
}

}  // namespace
}  // namespace aruv
