/*
 * Holds the fast JSON reader to the full parser. Fixed tables state which texts it takes and how
 * it rewrites them, and the mismatch helpers, which give an empty string on agreement, compare the
 * fast and full results for the same text. A text outside the fast subset must give no view at
 * all, never a different reading. Seeded random edits then search for disagreements that the
 * tables do not list. The reply reader is held to the same rule, with the id and the result taken
 * out of the frame.
 */
#include <gtest/gtest.h>

#include <random>

#include "support/fast_reply_check.h"

namespace aruv {
namespace {

using testing::fast_reply_mismatch;
using testing::json_view_mismatch;

// append_compact adds to the string it is given, so each call starts from an empty one.
std::string compact(const JsonView& view) {
  std::string out;
  view.append_compact(out);
  return out;
}

TEST(JsonView, RewritesItsSubsetExactlyAsTheParserAndPrinterWould) {
  // Whitespace between tokens goes, keys are sorted in nested objects too, and array order stays.
  // The integers reach from the smallest int64 to the largest uint64 and must come back digit for
  // digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {" {\t\"z\" : [ 1 , true,false ,null ] ,\r\n\"y\":{}}\n", R"({"y":{},"z":[1,true,false,null]})"},
      {R"({"content":[{"type":"text","text":"ok"}],"isError":false})",
       R"({"content":[{"text":"ok","type":"text"}],"isError":false})"},
      // Keys sort by their decoded bytes: "\n" (0x0A) before "A", and non-ASCII after ASCII.
      {R"({"é":1,"A":2,"\n":3})", R"({"\n":3,"A":2,"é":1})"},
      {R"(["\"\\\b\t\n\f\r\u0000\u001f", "/", ")" "\x7f" R"(😀 ü 中"])", R"(["\"\\\b\t\n\f\r\u0000\u001f","/",")" "\x7f😀 ü 中\"]"},
      {"[18446744073709551615,-9223372036854775808,0,-1]", "[18446744073709551615,-9223372036854775808,0,-1]"},
      {R"("")", R"("")"},
      {"[[[]]]", "[[[]]]"},
  };
  for (const auto& [text, want] : cases) {
    // The ASSERT guards the dereference below: a refused text ends the test, while a wrong rewrite
    // is recorded and the next case still runs.
    auto view = read_json_view(text);
    ASSERT_TRUE(view) << text;
    EXPECT_EQ(compact(*view), want) << text;
    EXPECT_EQ(json_view_mismatch(text), "") << text;
  }
}

TEST(JsonView, LeavesEverythingElseToTheFullParser) {
  const std::vector<std::string> cases = {
      "1.0", "1e3", "1E3", "-0", "01", "-", "18446744073709551616", "-9223372036854775809", "+1",
      R"("\/")", R"("\u0041")", R"("\u001F")", R"("\u000a")", R"("\u007f")", R"("\ud83d\ude00")", R"("\x")",
      "\"a\x01\"", "\"\xC0\x80\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xE2\x82\"", "\"\x80\"",
      R"({"a":1,"a":2})", R"({"a":1,"b":2,"a":3})", R"({"a":1,})", "[1,]", "[1 2]", R"({"a" 1})", "{1:2}",
      "\xEF\xBB\xBF{}", "{} x", "", "   ", "tru", "nul", "\"open", R"({"a":[)",
      std::string(257, '[') + std::string(257, ']'),
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(read_json_view(text)) << text;
    // A refusal counts as agreement whether the text is valid, like 1.0, or broken, like tru.
    EXPECT_EQ(json_view_mismatch(text), "") << text;
  }
  // Nesting and value counts up to the limits are still handled.
  EXPECT_TRUE(read_json_view(std::string(256, '[') + std::string(256, ']')));
  // Gives an array of n zeros for n of at least 1: the first is in the opening text, so the loop
  // adds n - 1, and zeros(3) is [0,0,0].
  auto zeros = [](size_t n) {
    std::string text = "[0";
    for (size_t i = 1; i < n; ++i) text += ",0";
    return text + "]";
  };
  EXPECT_TRUE(read_json_view(zeros(99999)));  // and the array itself
  // 100000 zeros and their array make 100001 values, one past the limit.
  EXPECT_FALSE(read_json_view(zeros(100000)));
}

// Random edits of JSON-like texts: whatever the fast reader makes of them must match the full
// parser, and the full parser's own output must round-trip through the fast reader.
TEST(JsonView, AgreesWithTheParserOnMutatedTexts) {
  const std::vector<std::string> seeds = {
      R"({"id":3,"result":{"content":[{"type":"image","data":"QUJD","mimeType":"image/png"}],"isError":false}})",
      R"({"b":[1,-2,{"d":"\u0001\n","c":null}],"a":"é😀","":true})",
      R"(["x",{"k":"v"},[],{},18446744073709551615])",
  };
  // Characters are drawn one byte at a time, so the two bytes of é can land apart and leave broken
  // UTF-8 in the text.
  const std::string alphabet = "{}[],:\"\\ \t\nabcdeu0123456789-.+Eé\x01\x7f\xc3\xa9\xff\xed\xa0";
  // The seed is fixed and the standard defines this generator's sequence, so a failing round comes
  // back on the next run.
  std::mt19937 random(20261213);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[random() % seeds.size()];
    int edits = 1 + int(random() % 3);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the size, which only an insert can use. Erase and replace then
      // leave the text as it is, so a round may make fewer edits than it drew.
      size_t at = random() % (text.size() + 1);
      char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text.insert(text.begin() + long(at), c); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = c; break;
      }
    }
    ASSERT_EQ(json_view_mismatch(text), "") << text;
    ASSERT_EQ(fast_reply_mismatch(text), "") << text;
  }
}

TEST(FastReply, TakesOnlyPlainRepliesAndMatchesTheFullPath) {
  struct Case {
    std::string frame;
    bool taken;
  };
  // A taken frame is one object with an unsigned integer id, an object as result and no "type"
  // key, whatever that key's value. Other extra keys do no harm, and the order of the keys is
  // free.
  const std::vector<Case> cases = {
      {R"({"id":5,"result":{"content":[{"type":"text","text":"ok"}]}})", true},
      {R"({"result":{"b":1,"a":[]},"id":18446744073709551615})", true},
      {R"({"id":0,"result":{},"extra":[1,2]})", true},
      // Everything below takes the full path: routing, errors and the substitute live there.
      {R"({"id":5,"result":"done"})", false},
      {R"({"id":5})", false},
      {R"({"id":-1,"result":{}})", false},
      {R"({"id":5.0,"result":{}})", false},
      {R"({"id":"5","result":{}})", false},
      {R"({"id":5,"result":{},"type":"chat"})", false},
      {R"({"id":5,"result":{},"type":7})", false},
      {R"({"id":5,"result":{"x":1.5}})", false},
      {R"([{"id":5,"result":{}}])", false},
      {R"({"id":5,"result":{}} junk)", false},
  };
  for (const Case& c : cases) {
    auto reply = read_fast_reply(c.frame);
    EXPECT_EQ(bool(reply), c.taken) << c.frame;
    EXPECT_EQ(fast_reply_mismatch(c.frame), "") << c.frame;
  }
  auto reply = read_fast_reply(R"({"result":{"b":1,"a":[]},"id":18446744073709551615})");
  ASSERT_TRUE(reply);
  // The largest uint64 shows that the id does not pass through a signed integer or a double,
  // neither of which could hold it exactly.
  EXPECT_EQ(reply->id, 18446744073709551615ULL);
  EXPECT_EQ(reply->result, R"({"a":[],"b":1})");
}

}  // namespace
}  // namespace aruv
