// Escapes of lone surrogates ("\ud800") read as U+FFFD, in every reader of JSON the program has.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "agents/claude_stream_parser.h"
#include "agents/codex_adapter.h"
#include "agents/codex_event_parser.h"
#include "agents/cursor_stream_parser.h"
#include "library/definitions.h"
#include "library/front_matter.h"
#include "probe/probe_reply.h"
#include "support/streams.h"
#include "util/json.h"
#include "util/json_surrogates.h"
#include "util/json_view.h"
#include "wire/json_line.h"
#include "wire/native_frame.h"

namespace aruv {
namespace {

// U+FFFD in UTF-8, as a std::string so that expected values below can be built with +.
const std::string kReplacement = "\xEF\xBF\xBD";

// One escape and what it must read as. The escaped side stays undecoded until a reader sees it, so
// the raw literals keep each backslash.
struct Form {
  const char* escaped;   // the inside of a JSON string, as written
  std::string decoded;   // what a reader must give for it
};

// The unpaired forms, and beside them the forms that must not change.
const std::vector<Form>& forms() {
  static const std::vector<Form> table = {
      {R"(\ud800)", kReplacement},
      {R"(\udc00)", kReplacement},
      {R"(end \udbff)", "end " + kReplacement},
      {R"(\ud800\u0041)", kReplacement + "A"},
      {R"(\ud800\n)", kReplacement + "\n"},
      {R"(\ud800x)", kReplacement + "x"},
      {R"(\ud800\\)", kReplacement + "\\"},
      {R"(\uD800\uD800\uDC00)", kReplacement + "\xF0\x90\x80\x80"},
      {R"(\udc00\ud800)", kReplacement + kReplacement},
      {R"(\udfff\udfff)", kReplacement + kReplacement},
      // Pairs, and a backslash that is itself escaped, are left as they are.
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF"},
      {R"(\\ud800)", R"(\ud800)"},
      {R"(\u00e9)", "\xC3\xA9"},
  };
  return table;
}

// Puts the length of the JSON in front of it as four bytes, lowest first. The length counts the
// JSON alone, not the prefix: 300 bytes (0x12C) give 2C 01 00 00.
std::string frame_of(const std::string& json) {
  std::string out;
  const auto n = static_cast<uint32_t>(json.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return out + json;
}

// All "text" members of a parser's events, joined.
template <typename Parse>
std::string event_texts(Parse parse, const std::string& line) {
  // A new state for each line, so nothing from one form carries over into the next.
  TurnParseState state(SecretSet{}, false);
  std::string out;
  for (auto& event : parse(line, state)) {
    Json value = std::move(event);
    // Events without a string "text" add nothing. A line that yields no text at all gives "",
    // which no form expects, so it fails the comparison.
    if (const std::string* text = string_member(value, "text")) out += *text;
  }
  return out;
}

std::string skill_text(const std::string& escaped) {
  return skill_description("---\ndescription: \"" + escaped + "\"\n---\nbody");
}

TEST(MendLoneSurrogates, WritesEachUnpairedEscapeAsTheReplacementInPlace) {
  // nullopt means there was nothing to mend: the first string holds a whole pair, and in the
  // second the backslash is itself escaped, so ud800 is ordinary text.
  EXPECT_EQ(mend_lone_surrogates(R"(["\ud83d\ude00","\\ud800",1])"), std::nullopt);
  EXPECT_EQ(mend_lone_surrogates(R"(["a\ud800","\uDC00\ud800\udc00"])"),
            std::optional<std::string>(R"(["a\ufffd","\ufffd\ud800\udc00"])"));
  // A truncated or broken escape is left for the parser to name.
  EXPECT_EQ(mend_lone_surrogates(R"(["\ud8)"), std::nullopt);
  // g is not a hex digit, so this is no complete escape even though it starts like a surrogate.
  EXPECT_EQ(mend_lone_surrogates(R"(["\ud80g"])"), std::nullopt);
}

TEST(MendLoneSurrogates, ParserErrorsKeepTheirPosition) {
  auto parsed = parse_json("[\"\\ud800\",\n  oops]");
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().message.find("line 2, column 3"), std::string::npos) << parsed.error().message;
}

// Each reader wraps the escape in its own format and returns the decoded text. When reading fails
// it returns words such as "no frame" or an error message, so the mismatch shows what went wrong.
TEST(LoneSurrogates, EveryReaderReadsThemAsTheReplacementCharacter) {
  using Reader = std::function<std::string(const std::string& escaped)>;
  const std::vector<std::pair<const char*, Reader>> readers = {
      {"parse_json",
       [](const std::string& e) {
         auto parsed = parse_json("[\"" + e + "\"]");
         return parsed.ok() ? (*parsed)[0].get<std::string>() : "error: " + parsed.error().message;
       }},
      {"native frame",
       [](const std::string& e) {
         // The frame reader only yields the body as text; the escape is decoded by parse_json
         // afterwards, so this entry covers the two steps together.
         testing::StringReader source(frame_of("{\"t\":\"" + e + "\"}"));
         BufferedReader in(source);
         std::string body;
         auto got = read_frame_text(in, body);
         if (!got.ok()) return "error: " + got.error().message;
         if (!*got) return std::string("no frame");
         auto frame = parse_json(body);
         return frame.ok() ? text_member(*frame, "t") : "error: " + frame.error().message;
       }},
      {"JSON line",
       [](const std::string& e) {
         testing::StringReader source("{\"t\":\"" + e + "\"}\n");
         BufferedReader in(source);
         // Two layers to unwrap: the outer one holds an error, the inner one may be empty when
         // there is no line. Hence the double dereference below.
         auto line = read_json_line(in, kMaxRequestLine);
         if (!line.ok()) return "error: " + line.error().message;
         return *line ? text_member(**line, "t") : std::string("no line");
       }},
      // The fast reader takes only the escapes our writer makes; it leaves the rest to parse_json.
      {"JSON view",
       [](const std::string& e) {
         // Kept in a local because both the view and the fallback read the same text.
         const std::string text = "{\"t\":\"" + e + "\"}";
         auto view = read_json_view(text);
         if (view) return view->find("t")->string_value();
         auto parsed = parse_json(text);
         return parsed.ok() ? text_member(*parsed, "t") : "error: " + parsed.error().message;
       }},
      {"Claude output",
       [](const std::string& e) {
         return event_texts(parse_claude_line,
                            R"({"type":"assistant","message":{"content":[{"type":"text","text":")" + e + R"("}]}})");
       }},
      {"Codex output",
       [](const std::string& e) {
         return event_texts(parse_codex_line,
                            R"({"type":"item.completed","item":{"id":"i0","type":"agent_message","text":")" + e + R"("}})");
       }},
      {"Cursor output",
       [](const std::string& e) {
         return event_texts(parse_cursor_line,
                            R"({"type":"assistant","message":{"content":[{"type":"text","text":")" + e + R"("}]}})");
       }},
      {"probe reply",
       [](const std::string& e) {
         // The 1 passed in is the id written in the reply. The result is looked at only when the
         // reply is classed as an Answer.
         ProbeReply reply = read_probe_reply(R"({"jsonrpc":"2.0","id":1,"result":{"t":")" + e + R"("}})", 1);
         return reply.kind == ReplyKind::Answer ? text_member(reply.result, "t") : std::string("no answer");
       }},
      {"Codex models cache",
       [](const std::string& e) {
         // The escape goes into the slug and is expected back as the id of the model.
         auto models = parse_codex_models(R"({"models":[{"slug":")" + e + R"(","visibility":"list"}]})");
         return models.empty() ? std::string("no model") : models[0].id;
       }},
      {"JSON configuration",
       [](const std::string& e) {
         AgentLibrary library;
         LibraryContext context;
         context.agent = AgentId::Claude;
         context.style = PathStyle::Posix;
         context.home = "/home/me";
         // The style, home and path are all fixed Posix values, so the entry does not depend on
         // the machine running the test. The escape is the command of a server, three objects
         // deep.
         auto json = read_json_config(library, context, R"({"mcpServers":{"s":{"command":")" + e + R"("}}})",
                                      "/home/me/.claude.json", ConfigScope::Global);
         return json ? (*json)["mcpServers"]["s"]["command"].get<std::string>() : std::string("refused");
       }},
      {"skill front matter", [](const std::string& e) { return skill_text(e); }},
  };
  // Every form goes through every reader, 11 by 14. EXPECT lets the loop go on after a mismatch,
  // so one run lists all failing combinations.
  for (const auto& [reader, read] : readers) {
    for (const Form& form : forms()) EXPECT_EQ(read(form.escaped), form.decoded) << reader << ": " << form.escaped;
  }
}

}  // namespace
}  // namespace aruv
