// The stream-json parser on output recorded from the real Claude Code CLI (tests/fixtures/claude,
// see record.mjs there), and on hand-made lines for what the CLI cannot be made to print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/claude_stream_parser.h"
#include "support/agent_lines.h"
#include "support/recorded_fixtures.h"

namespace aruv {
namespace {

using testing::fixture_lines;
using testing::secrets_of;

const std::string kEllipsis = "\xE2\x80\xA6";

// Takes the caller's state so that a test can look at it afterwards, as for streamed and finish().
Json parse_all(const std::vector<std::string>& lines, TurnParseState& state) {
  return testing::parse_lines(parse_claude_line, lines, state);
}

// Starts each call from a fresh state. finish() is not called, so text still held back when the
// lines run out is missing from the result; tests that need it release it with a block stop or
// call finish() themselves.
Json parse_all(const std::vector<std::string>& lines, SecretSet secrets = {}, bool compact = false) {
  TurnParseState state(std::move(secrets), compact);
  return parse_all(lines, state);
}

Json events(const char* json) { return Json::parse(json); }

// EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a value.
// A missing fixture fails here by name, and the caller goes on with an empty list.
std::vector<std::string> recorded(const char* name) {
  auto lines = fixture_lines(std::string("claude/") + name + ".jsonl");
  EXPECT_FALSE(lines.empty()) << name << " is not among the recorded fixtures";
  return lines;
}

// The baseline turn: the streamed pieces come out one for one, and the complete message that
// follows them in the recording adds no event. Cost is compared as a double, so the long decimals
// must stay as recorded.
TEST(ClaudeStreamParser, RecordedTextTurn) {
  EXPECT_EQ(parse_all(recorded("text")), events(R"json([
    {"type":"session","id":"03f95e49-13a0-48d3-b7dc-a098fea6b9ab","model":"claude-haiku-5-5"},
    {"type":"delta","text":"Hello"},
    {"type":"delta","text":" from the fake"},
    {"type":"delta","text":" model."},
    {"type":"done","ok":true,"cost":1.1200000000000001e-05,"ms":74,"session":"03f95e49-13a0-48d3-b7dc-a098fea6b9ab"}
  ])json"));
}

// The recorded deltas are "Hello", " from the fake", " model.": the secret spans the last two.
TEST(ClaudeStreamParser, SecretSplitAcrossRecordedDeltasNeverShows) {
  // The second delta ends in "the fake", which could begin the secret, so " from " goes out and
  // the rest waits. " model." then completes the match, and the joined text leaves as
  // "[redacted]." in the third event.
  Json out = parse_all(recorded("text"), secrets_of({"the fake model"}));
  EXPECT_EQ(out, events(R"json([
    {"type":"session","id":"03f95e49-13a0-48d3-b7dc-a098fea6b9ab","model":"claude-haiku-5-5"},
    {"type":"delta","text":"Hello"},
    {"type":"delta","text":" from "},
    {"type":"delta","text":"[redacted]."},
    {"type":"done","ok":true,"cost":1.1200000000000001e-05,"ms":74,"session":"03f95e49-13a0-48d3-b7dc-a098fea6b9ab"}
  ])json"));
}

// The call and its result share an id, which is how a reader can pair them. Text streamed before
// the call stays ahead of it, and the tool appears as list_tabs, without the server prefix used in
// the allowed-tools list.
TEST(ClaudeStreamParser, RecordedBrowserToolTurn) {
  EXPECT_EQ(parse_all(recorded("browser_tool")), events(R"json([
    {"type":"session","id":"3f62c43d-f8b5-40a2-8220-ac2651b9a8c0","model":"claude-haiku-5-5"},
    {"type":"delta","text":"Looking at your tabs."},
    {"type":"tool","id":"toolu_fake000003","name":"list_tabs","input":{}},
    {"type":"tool_result","id":"toolu_fake000003","ok":true,"text":"tab-1 https://example.com/ \"Example Domain\" (current)"},
    {"type":"delta","text":"All done"},
    {"type":"delta","text":"."},
    {"type":"done","ok":true,"cost":2.2400000000000002e-05,"ms":94,"session":"3f62c43d-f8b5-40a2-8220-ac2651b9a8c0"}
  ])json"));
}

TEST(ClaudeStreamParser, RecordedShellAndFileTools) {
  EXPECT_EQ(parse_all(recorded("bash_tool")), events(R"json([
    {"type":"session","id":"599e6492-6335-416e-8df2-6c06761759c4","model":"claude-haiku-5-5"},
    {"type":"tool","id":"toolu_fake000006","name":"command_execution","input":{"command":"echo fake-bash-output"}},
    {"type":"tool_result","id":"toolu_fake000006","ok":true,"text":"fake-bash-output"},
    {"type":"delta","text":"All done"},
    {"type":"delta","text":"."},
    {"type":"done","ok":true,"cost":2.2400000000000002e-05,"ms":367,"session":"599e6492-6335-416e-8df2-6c06761759c4"}
  ])json"));
  EXPECT_EQ(parse_all(recorded("write_tool")), events(R"json([
    {"type":"session","id":"61b3f448-d065-4b70-a7d6-a5ca2fbcec7c","model":"claude-haiku-5-5"},
    {"type":"tool","id":"toolu_fake000009","name":"file_change",
     "input":{"changes":[{"path":"/tmp/claude-record/project/note.txt","kind":"update"}]}},
    {"type":"tool_result","id":"toolu_fake000009","ok":true,
     "text":"File created successfully at: /tmp/claude-record/project/note.txt (file state is current in your context \u2014 no need to Read it back)"},
    {"type":"delta","text":"All done"},
    {"type":"delta","text":"."},
    {"type":"done","ok":true,"cost":2.2400000000000002e-05,"ms":289,"session":"61b3f448-d065-4b70-a7d6-a5ca2fbcec7c"}
  ])json"));
}

// The CLI reports an API error as a non-streamed assistant text and a result whose subtype is
// "success" but whose is_error is true: a failure.
TEST(ClaudeStreamParser, RecordedFailedTurn) {
  EXPECT_EQ(parse_all(recorded("error")), events(R"json([
    {"type":"session","id":"5f797321-77aa-4d7a-9e0e-6d5c99264463","model":"claude-haiku-5-5"},
    {"type":"text","text":"API Error: 400 The fake model refused this request."},
    {"type":"error","message":"API Error: 400 The fake model refused this request."},
    {"type":"done","ok":false,"cost":0,"ms":90,"session":"5f797321-77aa-4d7a-9e0e-6d5c99264463"}
  ])json"));
}

TEST(ClaudeStreamParser, RecordedCompaction) {
  const auto lines = recorded("compact");
  EXPECT_EQ(parse_all(lines, {}, true), events(R"json([
    {"type":"session","id":"03f95e49-13a0-48d3-b7dc-a098fea6b9ab","model":"claude-haiku-5-5"},
    {"type":"notice","text":"Claude context compacted."},
    {"type":"done","ok":true,"cost":3.3600000000000004e-05,"ms":98,"session":"03f95e49-13a0-48d3-b7dc-a098fea6b9ab"}
  ])json"));
  // Outside a compaction turn the boundary says nothing.
  EXPECT_EQ(parse_all(lines, {}, false), events(R"json([
    {"type":"session","id":"03f95e49-13a0-48d3-b7dc-a098fea6b9ab","model":"claude-haiku-5-5"},
    {"type":"done","ok":true,"cost":3.3600000000000004e-05,"ms":98,"session":"03f95e49-13a0-48d3-b7dc-a098fea6b9ab"}
  ])json"));
  // Without the boundary line the result must say what happened; its text is empty here.
  std::vector<std::string> no_boundary;
  for (const auto& line : lines)
    if (line.find(R"("subtype":"compact_boundary")") == std::string::npos) no_boundary.push_back(line);
  // Exactly one line must have gone. If the recording spelt the boundary differently, nothing
  // would be filtered out and the next check would run on the wrong input.
  ASSERT_EQ(no_boundary.size(), lines.size() - 1);
  EXPECT_EQ(parse_all(no_boundary, {}, true), events(R"json([
    {"type":"session","id":"03f95e49-13a0-48d3-b7dc-a098fea6b9ab","model":"claude-haiku-5-5"},
    {"type":"notice","text":"Claude did not report that it compacted the context."},
    {"type":"done","ok":true,"cost":3.3600000000000004e-05,"ms":98,"session":"03f95e49-13a0-48d3-b7dc-a098fea6b9ab"}
  ])json"));
}

// A complete assistant message repeats its text only when none of it was streamed.
TEST(ClaudeStreamParser, AssistantTextOnlyWhenNotStreamed) {
  // Indices into the recording: 4 to 6 are the three deltas, 7 the complete message, given twice.
  // The first copy is dropped because its text was streamed, and it also ends that state, so the
  // second copy comes out as text. A new recording with other lines before these needs new
  // indices.
  const auto lines = recorded("text");
  std::vector<std::string> turn = {lines[4], lines[5], lines[6], lines[7], lines[7]};
  ASSERT_NE(lines[7].find(R"("type":"assistant")"), std::string::npos);
  EXPECT_EQ(parse_all(turn), events(R"json([
    {"type":"delta","text":"Hello"},
    {"type":"delta","text":" from the fake"},
    {"type":"delta","text":" model."},
    {"type":"text","text":"Hello from the fake model."}
  ])json"));
}

// Hand-made: lines the CLI prints for situations the fake model API cannot bring about (other
// MCP servers, MultiEdit and PowerShell calls, mixed tool-result content, failures with
// "errors" or without any text) and lines it never prints (not JSON, wrong types, deep nesting).
struct LineCase {
  const char* what;
  std::string line;
  // Expected events as a JSON array. Null stands for a single session event whose contents are not
  // compared.
  const char* events;
};

// The enclosing object counts as one level, so deep_line(511) nests 512 deep and is accepted,
// while deep_line(512) reaches 513 and gives no events.
std::string deep_line(size_t levels) {
  return R"({"type":"system","subtype":"init","session_id":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

// A file tool turns into file_change only when file_path is a string: Write with "path" and Edit
// with 5 keep their own name and input. PowerShell is renamed even without a command and gets an
// empty one. In a mixed tool result the text parts are joined with a line feed and the image is
// skipped, so "one" and "two" give "one\ntwo".
TEST(ClaudeStreamParser, HandMadeLines) {
  // Fallbacks the rows fix: a missing id, model, cost or session becomes null, a session id or
  // model of another type passes through, but a tool name that is not a string becomes empty.
  // is_error counts only as a real true, so "yes" and "true" fail nothing. An error message is the
  // result text, even when empty, else the first string in errors, else the subtype, else "Agent
  // failed": [42,"boom","later"] gives "boom".
  const LineCase cases[] = {
      {"not JSON", "Warning: something odd", "[]"},
      {"truncated", R"({"type":"system","subtype":"init")", "[]"},
      {"an array", R"([{"type":"system","subtype":"init"}])", "[]"},
      {"no type", R"({"subtype":"init","session_id":"s"})", "[]"},
      {"type not a string", R"({"type":7})", "[]"},
      {"unknown type", R"({"type":"rate_limit_event","session_id":"s"})", "[]"},
      {"other system subtype", R"({"type":"system","subtype":"hook_response"})", "[]"},
      {"thinking delta", R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"hm"}}})", "[]"},
      {"nested 513 deep", deep_line(512), "[]"},
      {"nested 512 deep", deep_line(511), nullptr},
      {"init without fields", R"({"type":"system","subtype":"init"})", R"([{"type":"session","id":null,"model":null}])"},
      {"init with other values", R"({"type":"system","subtype":"init","session_id":42,"model":{"a":1}})",
       R"([{"type":"session","id":42,"model":{"a":1}}])"},
      {"other server's tool", R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"mcp__github__search","input":{"q":"bug"}}]}})",
       R"([{"type":"tool","id":"t1","name":"mcp__github__search","input":{"q":"bug"}}])"},
      {"built-in tool", R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t2","name":"Read","input":{"file_path":"/a"}}]}})",
       R"([{"type":"tool","id":"t2","name":"Read","input":{"file_path":"/a"}}])"},
      {"Write without file_path", R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t3","name":"Write","input":{"path":"/a","content":"x"}}]}})",
       R"([{"type":"tool","id":"t3","name":"Write","input":{"path":"/a","content":"x"}}])"},
      {"Edit with a number as file_path", R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t4","name":"Edit","input":{"file_path":5}}]}})",
       R"([{"type":"tool","id":"t4","name":"Edit","input":{"file_path":5}}])"},
      {"MultiEdit", R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t5","name":"MultiEdit","input":{"file_path":"/b","edits":[]}}]}})",
       R"([{"type":"tool","id":"t5","name":"file_change","input":{"changes":[{"path":"/b","kind":"update"}]}}])"},
      {"PowerShell without command", R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t6","name":"PowerShell","input":{}}]}})",
       R"([{"type":"tool","id":"t6","name":"command_execution","input":{"command":""}}])"},
      {"snapshot browser tool", R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t7","name":"mcp__aruv-browser__snapshot","input":{"tab":"1"}}]}})",
       R"([{"type":"tool","id":"t7","name":"snapshot","input":{"tab":"1"}}])"},
      {"tool without id, name or input", R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":3}]}})",
       R"([{"type":"tool","id":null,"name":"","input":null}])"},
      {"text and tool in one message", R"({"type":"assistant","message":{"content":[{"type":"text","text":"Let me see."},{"type":"thinking","thinking":"x"},{"type":"tool_use","id":"t8","name":"Grep","input":{}}]}})",
       R"([{"type":"text","text":"Let me see."},{"type":"tool","id":"t8","name":"Grep","input":{}}])"},
      {"text without text", R"({"type":"assistant","message":{"content":[{"type":"text"}]}})", R"([{"type":"text","text":""}])"},
      {"assistant without content", R"({"type":"assistant","message":{}})", "[]"},
      {"mixed tool-result content", R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":[{"type":"text","text":"one"},{"type":"image","source":{}},{"type":"text","text":"two"}]}]}})",
       R"([{"type":"tool_result","id":"t1","ok":true,"text":"one\ntwo"}])"},
      {"failed tool", R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t2","content":"No such tool available","is_error":true}]}})",
       R"([{"type":"tool_result","id":"t2","ok":false,"text":"No such tool available"}])"},
      {"tool result without content", R"({"type":"user","message":{"content":[{"type":"tool_result","content":17,"is_error":"yes"},{"type":"text","text":"x"}]}})",
       R"([{"type":"tool_result","id":null,"ok":true,"text":""}])"},
      {"user text only", R"({"type":"user","message":{"content":"hello"}})", "[]"},
      {"failure with errors", R"({"type":"result","subtype":"error_during_execution","is_error":true,"errors":[42,"boom","later"],"session_id":"s"})",
       R"([{"type":"error","message":"boom"},{"type":"done","ok":false,"cost":null,"ms":null,"session":"s"}])"},
      {"failure by subtype alone", R"({"type":"result","subtype":"error_max_turns","total_cost_usd":0.5,"duration_ms":12})",
       R"([{"type":"error","message":"error_max_turns"},{"type":"done","ok":false,"cost":0.5,"ms":12,"session":null}])"},
      {"failure with nothing to say", R"({"type":"result","is_error":true,"errors":[1]})",
       R"([{"type":"error","message":"Agent failed"},{"type":"done","ok":false,"cost":null,"ms":null,"session":null}])"},
      {"failure with an empty result", R"({"type":"result","subtype":"error_x","result":"","errors":["e"]})",
       R"([{"type":"error","message":""},{"type":"done","ok":false,"cost":null,"ms":null,"session":null}])"},
      {"is_error not a boolean", R"({"type":"result","subtype":"success","is_error":"true"})",
       R"([{"type":"done","ok":true,"cost":null,"ms":null,"session":null}])"},
  };
  for (const auto& c : cases) {
    // A new state for each row, so that what one line leaves behind cannot change the outcome of
    // the next.
    TurnParseState state(SecretSet(), false);
    Json out = Json::array();
    for (auto& event : parse_claude_line(c.line, state)) out.push_back(std::move(event));
    if (c.events) {
      EXPECT_EQ(out, Json::parse(c.events)) << c.what;
    } else {
      ASSERT_EQ(out.size(), 1u) << c.what;
      EXPECT_EQ(out[0]["type"], "session") << c.what;
    }
  }
}

// Streamed events are read on a quicker path when they are spelt plainly; however a line is
// spelt, its events are the same.
TEST(ClaudeStreamParser, StreamedEventsWhateverTheirSpelling) {
  // 300 arrays inside the line's object make 301 levels, below the 512 that the parser accepts, so
  // this line must still be read.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  // One event in six spellings: plain, with spaces and reversed keys, with escaped letters, with a
  // fractional index, with a deep extra field, and with a repeated key. Each decodes to the same
  // text, ending in the control character U+0001.
  const std::string deltas[] = {
      R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi \"y\"\n\u0001"}}})",
      R"( { "event" : { "delta" : { "text" : "Hi \"y\"\n\u0001" , "type" : "text_delta" } , "type" : "content_block_delta" } , "type" : "stream_event" } )",
      R"({"type":"str\u0065am_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"\u0048i \"y\"\n\u0001"}}})",
      R"({"type":"stream_event","event":{"type":"content_block_delta","index":0.0,"delta":{"type":"text_delta","text":"Hi \"y\"\n\u0001"}}})",
      R"({"type":"stream_event","extra":)" + deep + R"(,"event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi \"y\"\n\u0001"}}})",
      R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi \"y\"\n\u0001"}},"uuid":"a","uuid":"b"})",
  };
  const std::string stops[] = {
      R"({"type":"stream_event","event":{"type":"content_block_stop","index":0}})",
      R"({"type":"stream_event","event":{"type":"content_block_st\u006fp","index":1e0}})",
  };
  for (const auto& delta : deltas) {
    for (const auto& stop : stops) {
      // The secret begins with U+0001, so the last character of the text might start it and is
      // held back; the block stop releases it as the second delta. Without such a secret the stop
      // events would leave no trace and their spellings would go untested. Six deltas with two
      // stops make twelve runs.
      EXPECT_EQ(parse_all({delta, stop}, secrets_of({"\u0001 never"})), events(R"json([
        {"type":"delta","text":"Hi \"y\"\n"},
        {"type":"delta","text":"\u0001"}
      ])json")) << delta << "\n" << stop;
    }
  }
  // Near misses: each differs from a text delta or block stop in a type, or has a string or
  // nothing where an object belongs.
  const std::string others[] = {
      R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"input_json_delta","text":"x"}}})",
      R"({"type":"stream_event","event":{"type":"content_block_delta","delta":"text_delta"}})",
      R"({"type":"stream_event","event":"content_block_delta"})",
      R"({"type":"stream_event","event":{"type":"message_stop"}})",
      R"({"type":"stream_event"})",
  };
  for (const auto& line : others) EXPECT_EQ(parse_all({line}), Json::array()) << line;
  // A text that is not a string streams nothing, but still counts as streamed.
  TurnParseState state(SecretSet(), false);
  EXPECT_EQ(parse_all({R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":5}}})"}, state),
            Json::array());
  EXPECT_TRUE(state.streamed);
}

TEST(ClaudeStreamParser, CompactionNoticeFromTheResultText) {
  const char* result = R"({"type":"result","subtype":"success","result":"  Compacted: 3 messages kept.\n","session_id":"s"})";
  // The result text becomes the notice unchanged, with its outer spaces and line feed.
  EXPECT_EQ(parse_all({result}, {}, true), events(R"json([
    {"type":"notice","text":"  Compacted: 3 messages kept.\n"},
    {"type":"done","ok":true,"cost":null,"ms":null,"session":"s"}
  ])json"));
  // Blank includes U+3000, a wide space outside ASCII, so a check for ASCII spaces alone would
  // take this text for a real report.
  const char* blank = R"({"type":"result","subtype":"success","result":" \n\t\u3000"})";
  EXPECT_EQ(parse_all({blank}, {}, true)[0], events(R"({"type":"notice","text":"Claude did not report that it compacted the context."})"));
  EXPECT_EQ(parse_all({blank}, {}, false).size(), 1u);
}

// Held-back text goes out at a block stop as it is, but a failed result hides a tail that may
// be the start of a secret.
TEST(ClaudeStreamParser, HeldBackTextAtBlockStopAndAtFailure) {
  auto delta = [](const char* text) {
    return Json({{"type", "stream_event"}, {"event", {{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", text}}}}}}).dump();
  };
  const std::string stop = R"({"type":"stream_event","event":{"type":"content_block_stop","index":0}})";
  const std::string failed = R"({"type":"result","subtype":"success","is_error":true,"result":"API Error"})";
  // "sk-ab" is the first five characters of the secret, so it waits while "token: " goes out. The
  // block then stops without the rest of the secret, and the held part is released unchanged.
  EXPECT_EQ(parse_all({delta("token: sk-ab"), stop}, secrets_of({"sk-abc123XYZ"})), events(R"json([
    {"type":"delta","text":"token: "},
    {"type":"delta","text":"sk-ab"}
  ])json"));
  // Here no block stop came before the failure, so the text may have been cut off inside the
  // secret. The tail is replaced, and that delta comes before the error and done events.
  EXPECT_EQ(parse_all({delta("token: sk-ab"), failed}, secrets_of({"sk-abc123XYZ"})), events(R"json([
    {"type":"delta","text":"token: "},
    {"type":"delta","text":"[redacted]"},
    {"type":"error","message":"API Error"},
    {"type":"done","ok":false,"cost":null,"ms":null,"session":null}
  ])json"));
  TurnParseState state(secrets_of({"sk-abc123XYZ"}), false);
  // The lines end with neither a stop nor a result, so the tail stays in the state until finish()
  // is called. finish() gives a single event object here, not an array.
  EXPECT_EQ(parse_all({delta("token: sk-abc1")}, state), events(R"([{"type":"delta","text":"token: "}])"));
  EXPECT_EQ(state.finish(), events(R"({"type":"delta","text":"[redacted]"})"));
}

TEST(ClaudeStreamParser, SecretsAreHiddenInEveryField) {
  SecretSet secrets = secrets_of({"hunter22"});
  // Four lines in all: adjacent literals join, so the assistant message spans four of them. The
  // secret sits in object keys, in the middle of a tool name and in fields that usually hold
  // numbers, such as the cost and an array under duration_ms, to show that hiding does not depend
  // on a field's type.
  const char* lines[] = {
      R"({"type":"system","subtype":"init","session_id":"s-hunter22","model":"hunter22"})",
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"pw hunter22"},)"
      R"({"type":"tool_use","id":"hunter22","name":"mcp__hunter22__x","input":{"hunter22":"hunter22"}},)"
      R"({"type":"tool_use","id":"b","name":"Bash","input":{"command":"echo hunter22"}},)"
      R"({"type":"tool_use","id":"w","name":"Write","input":{"file_path":"/hunter22"}}]}})",
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"hunter22","content":"hunter22!"}]}})",
      R"({"type":"result","subtype":"x","result":"bad hunter22","total_cost_usd":"hunter22","duration_ms":["hunter22"],"session_id":"hunter22"})",
  };
  // Just the matching part is replaced, as in "s-[redacted]" and "/[redacted]"; the text around it
  // stays.
  EXPECT_EQ(parse_all({std::begin(lines), std::end(lines)}, secrets), events(R"json([
    {"type":"session","id":"s-[redacted]","model":"[redacted]"},
    {"type":"text","text":"pw [redacted]"},
    {"type":"tool","id":"[redacted]","name":"mcp__[redacted]__x","input":{"[redacted]":"[redacted]"}},
    {"type":"tool","id":"b","name":"command_execution","input":{"command":"echo [redacted]"}},
    {"type":"tool","id":"w","name":"file_change","input":{"changes":[{"path":"/[redacted]","kind":"update"}]}},
    {"type":"tool_result","id":"[redacted]","ok":true,"text":"[redacted]!"},
    {"type":"error","message":"bad [redacted]"},
    {"type":"done","ok":false,"cost":"[redacted]","ms":["[redacted]"],"session":"[redacted]"}
  ])json"));
}

TEST(ClaudeStreamParser, EveryTextIsBounded) {
  const std::string e = "\xC3\xA9";  // two bytes, placed to straddle each cut
  // before ends right after a key's colon and after continues behind the value; dump() adds the
  // quotes around text.
  auto line_with = [](std::string_view before, const std::string& text, std::string_view after) {
    return std::string(before) + Json(text).dump() + std::string(after);
  };
  const char* tool_start = R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t","name":)";
  // The limits count bytes, and no cut here may split a character. The assistant text is 131071 +
  // 2 = 131073 bytes; cutting at 131072 would fall inside the last character, so the text goes
  // back to 131071 before the ellipsis. The tool result does the same around 400 and the error
  // message around 2000.
  const std::string lines[] = {
      line_with(R"({"type":"assistant","message":{"content":[{"type":"text","text":)", std::string(131071, 'a') + e, "}]}}"),
      line_with(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t","content":)", std::string(399, 'b') + e, "}]}}"),
      line_with(tool_start, "Bash", R"(,"input":{"command":)" + Json(std::string(296, 'c') + e + "ccc").dump() + "}}]}}"),
      line_with(tool_start, "Edit", R"(,"input":{"file_path":)" + Json(std::string(296, 'd') + e + "ddd").dump() + "}}]}}"),
      line_with(tool_start, "Glob", R"(,"input":{"pattern":)" + Json(std::string(299, 'f') + e).dump() + "}}]}}"),
      line_with(R"({"type":"result","subtype":"error","result":)", std::string(1999, 'g') + e, "}"),
  };
  Json out = parse_all({std::begin(lines), std::end(lines)});
  // Six lines give seven events, because the failed result yields both an error and done.
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[0]["text"], std::string(131071, 'a') + kEllipsis);
  EXPECT_EQ(out[1]["text"], std::string(399, 'b') + kEllipsis);
  // Command and path are cut earlier: 296 + 2 + 3 = 301 bytes come out as 296 plus the three-byte
  // ellipsis, 299 together. A cut after byte 297 would split the two-byte character, so that goes
  // as well.
  EXPECT_EQ(out[2]["input"]["command"], std::string(296, 'c') + kEllipsis);
  EXPECT_EQ(out[3]["input"]["changes"][0]["path"], std::string(296, 'd') + kEllipsis);
  // Other input keeps more, with the ellipsis on top: 299 + 2 = 301 bytes become 299 + 3 = 302.
  EXPECT_EQ(out[4]["input"]["pattern"], std::string(299, 'f') + kEllipsis);
  EXPECT_EQ(out[5]["message"], std::string(1999, 'g') + kEllipsis);
  EXPECT_EQ(out[6]["type"], "done");
}

}  // namespace
}  // namespace aruv
