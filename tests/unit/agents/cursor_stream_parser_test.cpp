// The Cursor stream-json parser on hand-written lines shaped like the CLI's output
// (tests/fixtures/cursor), and on single lines for the rules the fixtures do not reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/cursor_stream_parser.h"
#include "support/agent_lines.h"
#include "support/recorded_fixtures.h"

namespace aruv {
namespace {

using testing::fixture_lines;
using testing::secrets_of;

// Three bytes in UTF-8, which matters when the clipped lengths below are added up.
const std::string kEllipsis = "\xE2\x80\xA6";
// The session id that the expected events of the fixture tests carry; with_session puts it in
// place of the word SESSION.
const std::string kSession = "4f1c2a9e-7b7d-4c55-9f0e-2d1b8e6a3c10";

// All lines go through one state, because what the parser remembers between lines, such as the
// pieces streamed so far and the tools already announced, is kept there.
Json parse_all(const std::vector<std::string>& lines, TurnParseState& state) {
  return testing::parse_lines(parse_cursor_line, lines, state);
}

// Starts from a new state on each call, so the cases of a table cannot affect one another. The
// false says that no compaction was requested.
Json parse_all(const std::vector<std::string>& lines, SecretSet secrets = {}) {
  TurnParseState state(std::move(secrets), false);
  return parse_all(lines, state);
}

// Expected events are compared as parsed values, so line breaks and spacing in the raw strings do
// not matter.
Json events(const std::string& json) { return Json::parse(json); }

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A missing fixture
// is reported by name here, and the caller's comparison then runs on no lines.
std::vector<std::string> fixture(const char* name) {
  auto lines = fixture_lines(std::string("cursor/") + name + ".jsonl");
  EXPECT_FALSE(lines.empty()) << name << " is not among the fixtures";
  return lines;
}

// Replaces each SESSION, seven characters long, searching from the start every time. The loop ends
// only because the session id does not itself contain that word.
std::string with_session(std::string json) {
  for (size_t at; (at = json.find("SESSION")) != std::string::npos;) json.replace(at, 7, kSession);
  return json;
}

// A timestamp without a model_call_id is what makes the parser take an assistant line as a
// streamed piece.
std::string partial(const std::string& text) {
  return Json({{"type", "assistant"}, {"message", {{"content", Json::array({{{"type", "text"}, {"text", text}}})}}},
               {"timestamp_ms", 1}})
      .dump();
}

// This line has a timestamp too, so it is the model_call_id that marks it as a whole message.
std::string complete(const std::string& text) {
  return Json({{"type", "assistant"}, {"message", {{"content", Json::array({{{"type", "text"}, {"text", text}}})}}},
               {"timestamp_ms", 2}, {"model_call_id", "m"}})
      .dump();
}

// Lines built with the default id belong to the same call, which is what the test for a repeated
// start relies on.
std::string tool_line(const char* subtype, const Json& call, const char* id = "c1") {
  return Json({{"type", "tool_call"}, {"subtype", subtype}, {"call_id", id}, {"tool_call", call}}).dump();
}

// The text appears only as deltas: once pieces have been streamed, the whole message must not add
// a text event, or the reader would see it twice.
TEST(CursorStreamParser, PartialMessagesThenTheWholeMessage) {
  EXPECT_EQ(parse_all(fixture("text")), events(with_session(R"json([
    {"type":"session","id":"SESSION","model":"GPT-5"},
    {"type":"delta","text":"Hello from"},
    {"type":"delta","text":" the stand-in."},
    {"type":"done","ok":true,"ms":1834,"session":"SESSION"}
  ])json")));
}

// Only the shell result repeats its input and has an exit code; the results of the edit and the
// read carry just the text. The edit's path is turned into a list of changes with a kind. "Done."
// comes out as a text event, not a delta.
TEST(CursorStreamParser, ShellEditAndOtherTools) {
  EXPECT_EQ(parse_all(fixture("shell_tool")), events(with_session(R"json([
    {"type":"session","id":"SESSION","model":"GPT-5"},
    {"type":"tool","id":"call_sh_1","name":"command_execution","input":{"command":"ls -a"}},
    {"type":"tool_result","id":"call_sh_1","ok":true,"text":".\n..\nREADME.md\n","input":{"command":"ls -a"},"exitCode":0},
    {"type":"tool","id":"call_ed_1","name":"file_change","input":{"changes":[{"path":"/home/u/proj/README.md","kind":"update"}]}},
    {"type":"tool_result","id":"call_ed_1","ok":true,"text":"Wrote 1 line to README.md"},
    {"type":"tool","id":"call_rd_1","name":"read","input":{"path":"README.md"}},
    {"type":"tool_result","id":"call_rd_1","ok":true,"text":"# Hi\n"},
    {"type":"text","text":"Done."},
    {"type":"done","ok":true,"ms":2210,"session":"SESSION"}
  ])json")));
}

// The browser's tool loses its server prefix, while the other server's tool becomes
// mcp__server__tool. ToolCallRules has two provider names close to the browser's that must keep
// their prefix.
TEST(CursorStreamParser, BrowserToolByBareNameOtherServersPrefixed) {
  EXPECT_EQ(parse_all(fixture("browser_tool")), events(with_session(R"json([
    {"type":"session","id":"SESSION","model":"GPT-5"},
    {"type":"tool","id":"call_br_1","name":"list_tabs","input":{}},
    {"type":"tool_result","id":"call_br_1","ok":true,"text":"[{\"id\":7,\"title\":\"Example\"}]"},
    {"type":"tool","id":"call_gh_1","name":"mcp__github__search","input":{"query":"aruv"}},
    {"type":"tool_result","id":"call_gh_1","ok":true,"text":"Long output (812 lines) saved for the agent to read.\nfirst hit"},
    {"type":"done","ok":true,"ms":950,"session":"SESSION"}
  ])json")));
}

// A rejected command has no exit code, so the field is present but null. The failure of the turn
// gives two events, the error with its message and then a done that is not ok.
TEST(CursorStreamParser, FailedTurn) {
  EXPECT_EQ(parse_all(fixture("error")), events(with_session(R"json([
    {"type":"session","id":"SESSION","model":"GPT-5"},
    {"type":"delta","text":"Let me"},
    {"type":"delta","text":" check"},
    {"type":"tool","id":"call_sh_2","name":"command_execution","input":{"command":"make"}},
    {"type":"tool_result","id":"call_sh_2","ok":false,"text":"Command was rejected","input":{"command":"make"},"exitCode":null},
    {"type":"error","message":"Model overloaded, try again later"},
    {"type":"done","ok":false,"ms":3100,"session":"SESSION"}
  ])json")));
}

// In the first case "ab" and "cd" add up to "abcd", so the third line is taken as the whole
// message and dropped, and "ef" starts a new one. After one piece an equal line could just as well
// be repeated text, so it is streamed. In the third case complete("x") is swallowed because "x"
// was already shown, and "whole", with no pieces before it, becomes a text event.
TEST(CursorStreamParser, PartialPiecesAndRepeats) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* expected;
  } cases[] = {
      {"a partial repeating two pieces ends the message",
       {partial("ab"), partial("cd"), partial("abcd"), partial("ef")},
       R"([{"type":"delta","text":"ab"},{"type":"delta","text":"cd"},{"type":"delta","text":"ef"}])"},
      {"after a single piece a repeat is streamed again",
       {partial("ab"), partial("ab")},
       R"([{"type":"delta","text":"ab"},{"type":"delta","text":"ab"}])"},
      {"a complete message resets the count",
       {partial("x"), complete("x"), complete("whole")},
       R"([{"type":"delta","text":"x"},{"type":"text","text":"whole"}])"},
      {"an empty complete message shows nothing", {complete("")}, "[]"},
      {"texts of all content elements are joined",
       {R"({"type":"assistant","message":{"content":[{"text":"a"},{"type":"image"},{"text":"b"}]},"model_call_id":"m"})"},
       R"([{"type":"text","text":"ab"}])"},
      {"without timestamp a line is complete",
       {R"({"type":"assistant","message":{"content":[{"text":"c"}]}})"},
       R"([{"type":"text","text":"c"}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_all(c.lines), events(c.expected)) << c.name;
}

// A completed line whose call was never announced gives two events, the tool and then its result,
// so a result is not left without its tool. In the key order case aToolCall wins although
// zToolCall is written first, and toolCallId is dropped from the input.
TEST(CursorStreamParser, ToolCallRules) {
  const Json shell_args = {{"command", "ls"}};
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    // The name of the outcome decides the result: success is ok unless isError is set, and another
    // outcome is not ok. When an outcome such as aborted holds no text, its name goes into the
    // message instead.
    const char* expected;
  } cases[] = {
      {"started twice announces once",
       {tool_line("started", {{"shellToolCall", {{"args", shell_args}}}}),
        tool_line("started", {{"shellToolCall", {{"args", shell_args}}}})},
       R"([{"type":"tool","id":"c1","name":"command_execution","input":{"command":"ls"}}])"},
      {"the first ToolCall member in key order names the kind",
       {tool_line("started", {{"zToolCall", {{"args", {{"q", 1}}}}}, {"aToolCall", {{"args", {{"toolCallId", "c1"}, {"p", "v"}}}}}})},
       R"([{"type":"tool","id":"c1","name":"a","input":{"p":"v"}}])"},
      {"the MCP tool lookup is not shown",
       {tool_line("completed", {{"getMcpToolsToolCall", {{"args", Json::object()}, {"result", {{"success", Json::object()}}}}}})},
       "[]"},
      {"no ToolCall member", {tool_line("started", {{"other", {{"args", shell_args}}}})}, "[]"},
      {"call id not a text",
       {R"({"type":"tool_call","subtype":"started","call_id":5,"tool_call":{"shellToolCall":{"args":{}}}})"},
       "[]"},
      {"result without an object member",
       {tool_line("completed", {{"readToolCall", {{"args", Json::object()}, {"result", {{"note", "x"}}}}}})},
       R"([{"type":"tool","id":"c1","name":"read","input":{}},{"type":"tool_result","id":"c1","ok":false,"text":""}])"},
      {"an unknown outcome without texts",
       {tool_line("completed", {{"shellToolCall", {{"args", shell_args}, {"result", {{"aborted", {{"code", 3}}}}}}}})},
       R"([{"type":"tool","id":"c1","name":"command_execution","input":{"command":"ls"}},
           {"type":"tool_result","id":"c1","ok":false,"text":"The step ended with: aborted","input":{"command":"ls"},"exitCode":null}])"},
      {"success marked as an error",
       {tool_line("completed", {{"grepToolCall", {{"args", Json::object()}, {"result", {{"success", {{"isError", true}, {"errorMessage", "bad"}}}}}}}})},
       R"([{"type":"tool","id":"c1","name":"grep","input":{}},{"type":"tool_result","id":"c1","ok":false,"text":"bad"}])"},
      {"non-object members before the outcome are passed over",
       {tool_line("completed", {{"deleteToolCall", {{"args", {{"path", "/a"}}}, {"result", {{"a", "x"}, {"success", {{"message", "gone"}}}}}}}})},
       R"([{"type":"tool","id":"c1","name":"file_change","input":{"changes":[{"path":"/a","kind":"delete"}]}},
           {"type":"tool_result","id":"c1","ok":true,"text":"gone"}])"},
      {"another plugin's server keeps its provider name",
       {tool_line("started", {{"mcpToolCall", {{"args", {{"providerIdentifier", "plugin-x-aruv-browser2"}, {"name", "t"}}}}}})},
       R"([{"type":"tool","id":"c1","name":"mcp__plugin-x-aruv-browser2__t","input":null}])"},
      {"the server of that name outside a plugin",
       {tool_line("started", {{"mcpToolCall", {{"args", {{"providerIdentifier", "aruv-browser"}, {"toolName", "click"}}}}}})},
       R"([{"type":"tool","id":"c1","name":"mcp__aruv-browser__click","input":null}])"},
      {"a provider that is not a text",
       {tool_line("started", {{"mcpToolCall", {{"args", {{"providerIdentifier", 4}, {"toolName", "t"}, {"args", {{"k", "v"}}}}}}}})},
       R"([{"type":"tool","id":"c1","name":"mcp____t","input":{"k":"v"}}])"},
  };
  // MCP names are built as mcp__, provider, __, tool. A provider that is not a string counts as
  // empty, so tool t becomes mcp____t with four underscores. An MCP call without inner args has a
  // null input, whereas the other tools show an empty object.
  for (const auto& c : cases) EXPECT_EQ(parse_all(c.lines), events(c.expected)) << c.name;
}

// A turn is ok only with subtype success and no error flag. The error message is the result text
// if there is one, else the subtype, else "Agent failed": subtype 7 with a null result falls
// through to the last. A missing duration or session becomes null in the done event. Lines that
// are not JSON, not an object or of an unknown type give no events.
TEST(CursorStreamParser, ResultLines) {
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {R"({"type":"result","subtype":"success","is_error":true,"result":"quota","duration_ms":5,"session_id":"s"})",
       R"([{"type":"error","message":"quota"},{"type":"done","ok":false,"ms":5,"session":"s"}])"},
      {R"({"type":"result","subtype":"error_max_turns"})",
       R"([{"type":"error","message":"error_max_turns"},{"type":"done","ok":false,"ms":null,"session":null}])"},
      {R"({"type":"result","subtype":7,"result":null})",
       R"([{"type":"error","message":"Agent failed"},{"type":"done","ok":false,"ms":null,"session":null}])"},
      {R"({"type":"result","subtype":"success","is_error":false})", R"([{"type":"done","ok":true,"ms":null,"session":null}])"},
      {R"({"type":"system","subtype":"other","session_id":"s"})", "[]"},
      {R"({"type":"unknown"})", "[]"},
      {"not json", "[]"},
      {"[1,2]", "[]"},
      {"", "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_all({c.line}), events(c.expected)) << c.line;
}

TEST(CursorStreamParser, ClippedResults) {
  // Longer than the limit of either result below, so both are cut.
  const std::string long_text(500, 'x');
  // The command is 350 bytes long, so the input is clipped as well as the output.
  const Json shell = {{"shellToolCall", {{"args", {{"command", std::string(350, 'c')}}}, {"result", {{"success", {{"stdout", long_text}, {"exitCode", 2}}}}}}}};
  const Json mcp = {{"mcpToolCall", {{"args", {{"toolName", "t"}}}, {"result", {{"success", {{"content", Json::array({{{"text", {{"text", long_text}}}}})}}}}}}}};
  // There are only completed lines, so each gives a tool and a result: indexes 0 and 1 for the
  // shell, 2 and 3 for the MCP tool. The second needs its own id, or it would count as the call
  // already announced.
  Json out = parse_all({tool_line("completed", shell), tool_line("completed", mcp, "c2")});
  // Stops the test here if events are missing, because the lines below index up to out[3].
  ASSERT_EQ(out.size(), 4u);
  // The ellipsis counts towards the limit: 297 + 3 = 300 bytes.
  EXPECT_EQ(out[0]["input"]["command"], std::string(297, 'c') + kEllipsis);
  // Shell output has a higher limit, counted the same way: 397 + 3 = 400 bytes.
  EXPECT_EQ(out[1]["text"], std::string(397, 'x') + kEllipsis);
  EXPECT_EQ(out[1]["exitCode"], 2);
  // For MCP text the ellipsis comes on top of the 400 characters kept, so the result is 403 bytes
  // long.
  EXPECT_EQ(out[3]["text"], std::string(400, 'x') + kEllipsis);
}

// The secret is planted in each kind of field that reaches an event: session id, model, message,
// call id, provider, tool input, result and error. Only the matching part is replaced, so
// "s-hunter22" keeps its "s-". A new event field that carries agent text belongs here too.
TEST(CursorStreamParser, SecretsAreHidden) {
  const auto secrets = secrets_of({"hunter22"});
  const std::string lines[] = {
      R"({"type":"system","subtype":"init","session_id":"s-hunter22","model":"hunter22"})",
      complete("pw hunter22"),
      tool_line("completed", {{"mcpToolCall", {{"args", {{"providerIdentifier", "hunter22"}, {"toolName", "x"}, {"args", {{"k", "hunter22"}}}}},
                               {"result", {{"success", {{"content", Json::array({{{"text", {{"text", "got hunter22"}}}}})}}}}}}}},
                "hunter22"),
      R"({"type":"result","subtype":"error","result":"failed: hunter22","session_id":"hunter22","duration_ms":1})",
  };
  // The ids of the tool and of its result are redacted to the same value, so the two events still
  // match each other.
  EXPECT_EQ(parse_all({std::begin(lines), std::end(lines)}, secrets), events(R"json([
    {"type":"session","id":"s-[redacted]","model":"[redacted]"},
    {"type":"text","text":"pw [redacted]"},
    {"type":"tool","id":"[redacted]","name":"mcp__[redacted]__x","input":{"k":"[redacted]"}},
    {"type":"tool_result","id":"[redacted]","ok":true,"text":"got [redacted]"},
    {"type":"error","message":"failed: [redacted]"},
    {"type":"done","ok":false,"ms":1,"session":"[redacted]"}
  ])json"));
  // A streamed tail that may begin a secret is hidden when the turn fails.
  EXPECT_EQ(parse_all({partial("token: sk-ab"), R"({"type":"result","subtype":"error"})"}, secrets_of({"sk-abc123XYZ"})),
            events(R"json([
    {"type":"delta","text":"token: "},
    {"type":"delta","text":"[redacted]"},
    {"type":"error","message":"error"},
    {"type":"done","ok":false,"ms":null,"session":null}
  ])json"));
}

}  // namespace
}  // namespace aruv
