#include <gtest/gtest.h>

#include "endpoint/request_id.h"

namespace aruv {
namespace {

// The raw text must spell the value the parser read for the same member, wherever the id sits
// among strings, escapes, nesting and repeated keys.
TEST(RawMemberText, SpellsWhatTheParserReads) {
  struct Case {
    const char* document;
    const char* raw;  // expected raw text of "id"
  } cases[] = {
      {R"({"id":1})", "1"},
      {R"({"id":1E2})", "1E2"},
      {R"({"id":-0.50e-3})", "-0.50e-3"},
      {R"({"id":18446744073709551616})", "18446744073709551616"},
      {" {\n\t\"id\" :\r\n 7 \n}\n", "7"},
      {R"({"params":{"id":5},"id":7})", "7"},
      {R"({"params":[{"id":5},"}"],"id":8})", "8"},
      {R"({"a":"\"id\":9,","id":10})", "10"},
      {R"({"a":"\\","id":11})", "11"},
      {R"({"\u0069d":12})", "12"},
      {R"({"i\"d":1,"id":13})", "13"},
      {R"({"id":1,"id":14})", "14"},
      {R"({"id":"s"})", R"("s")"},
      {R"({"id":null})", "null"},
      {R"({"idx":1})", ""},
      {R"({})", ""},
      {R"([{"id":1}])", ""},
  };
  for (const auto& c : cases) {
    const std::string_view raw = raw_member_text(c.document, "id");
    EXPECT_EQ(raw, c.raw) << c.document;
    auto parsed = parse_json(c.document);
    ASSERT_TRUE(parsed) << c.document;
    // A document that is not an object has no id, so the array case must give empty raw text even
    // though an id sits inside it.
    const Json* id = parsed->is_object() ? member(*parsed, "id") : nullptr;
    if (raw.empty()) {
      EXPECT_EQ(id, nullptr) << c.document;
    } else {
      ASSERT_NE(id, nullptr) << c.document;
      auto reparsed = parse_json(raw);
      ASSERT_TRUE(reparsed) << raw;
      // Both sides are compared after parsing, so spelling does not matter here. For the repeated
      // key, 14 must win in both, as the parser keeps the last one.
      EXPECT_EQ(dump_json(*reparsed), dump_json(*id)) << c.document;
    }
  }
}

TEST(RequestId, NumbersGoBackAsTheyWereWritten) {
  const std::string line = R"({"jsonrpc":"2.0","id":1E2,"method":"ping"})";
  auto id = request_id(parse_json(line).value(), line);
  EXPECT_EQ(result_response_text(id, "{}"), R"({"id":1E2,"jsonrpc":"2.0","result":{}})");

  const std::string none = R"({"jsonrpc":"2.0","method":"notify"})";
  EXPECT_EQ(request_id(parse_json(none).value(), none).text, "null");

  const std::string text_id = R"({"id":"a\u0062"})";
  EXPECT_EQ(request_id(parse_json(text_id).value(), text_id).text, R"("ab")");
}

}  // namespace
}  // namespace aruv

namespace aruv {
namespace {

// The id of a line that could not be parsed, or of the start of one that was cut: only a
// complete string or number is taken, as written.
TEST(UnparsedRequestId, TakesOnlyACompleteIdAsWritten) {
  struct Case {
    const char* text;
    const char* id;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":1e400,"method":"ping"})", "1e400"},
      {R"({"id":-12345678901234567890e-99999,"x":1})", "-12345678901234567890e-99999"},
      {R"({"params":{"id":5,"n":1e999},"id":"a\"b"})", R"("a\"b")"},
      {R"({"\u0069d":7,"n":1e999})", "7"},
      // Cut short: what came before the cut counts, a value the cut may go through does not.
      {R"({"id":1,"id":2)", "1"},
      {R"({"id":1,"id":2,)", "2"},
      {R"({"id":"abc","params":{"value":"xxxxxxxx)", R"("abc")"},
      {R"({"params":{"value":"xx","id":4}, "id":12)", "null"},
      {R"({"id":"ab)", "null"},
      // Not a string or a number, or not a JSON number at all.
      {R"({"id":[1],"n":1e999})", "null"},
      {R"({"id":01,"n":1e999})", "null"},
      {R"({"id":1.,"n":1e999})", "null"},
      {R"({"id":true})", "null"},
      {R"([{"id":1}])", "null"},
      {R"("id")", "null"},
      {"", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(unparsed_request_id(c.text).text, c.id) << c.text;
}

}  // namespace
}  // namespace aruv
