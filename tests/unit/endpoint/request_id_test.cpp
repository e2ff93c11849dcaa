/*
 * Checks that a request id can be taken from the raw line and sent back with a number spelled as
 * the client wrote it. raw_member_text finds the text of a top-level member, and request_id uses
 * the line together with its parsed value to give the text that result_response_text puts into the
 * answer.
 */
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
