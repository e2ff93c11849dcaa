#include <gtest/gtest.h>

#include "util/utf8.h"

namespace aruv {
namespace {

TEST(DecodeUtf8, GivesTheCodePointOfEachWellFormedCharacterAndNothingForTheRest) {
  struct {
    std::string text;
    size_t at;
    char32_t code_point;
    size_t length;  // 0: not a well-formed character
  } cases[] = {
      {"A", 0, U'A', 1},
      {std::string(1, '\0'), 0, 0, 1},
      {"\xC2\x80", 0, 0x80, 2},                // the first and last of each length
      {"\xDF\xBF", 0, 0x7FF, 2},
      {"\xE0\xA0\x80", 0, 0x800, 3},
      {"\xED\x9F\xBF", 0, 0xD7FF, 3},         // either side of the surrogates
      {"\xEE\x80\x80", 0, 0xE000, 3},
      {"\xEF\xBF\xBF", 0, 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0, 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4},
      {"a\xC3\xA9", 1, 0xE9, 2},                // at an offset
      {"\xC0\x80", 0, 0, 0},                    // overlong forms of each length
      {"\xC1\xBF", 0, 0, 0},
      {"\xE0\x9F\xBF", 0, 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0, 0},
      {"\xED\xA0\x80", 0, 0, 0},               // surrogates, high and low
      {"\xED\xBF\xBF", 0, 0, 0},
      {"\xF4\x90\x80\x80", 0, 0, 0},          // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0, 0},
      {"\xFF", 0, 0, 0},
      {"\x80", 0, 0, 0},                         // a continuation byte alone
      {"\xC3", 0, 0, 0},                         // cut short, also in the middle of a text
      {"ab\xE2\x82", 2, 0, 0},
      {"\xF0\x9F\x98", 0, 0, 0},
      {"\xC3(", 0, 0, 0},                        // a continuation that is not one
      {"\xE2(\xA1", 0, 0, 0},
      {"\xF0\x9F(\x80", 0, 0, 0},
      {"\xF0\x9F\x98(", 0, 0, 0},
      {"", 0, 0, 0},
      {"ab", 2, 0, 0},                          // at the end
  };
  for (const auto& c : cases) {
    const Utf8Char got = decode_utf8(c.text, c.at);
    EXPECT_EQ(got.length, c.length) << quote_escaped(c.text) << " at " << c.at;
    if (c.length) {
      EXPECT_EQ(got.code_point, c.code_point) << quote_escaped(c.text) << " at " << c.at;
    }
  }
}

TEST(Utf8Lossy, EachInvalidSequenceBecomesOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"plain caf\xC3\xA9 \xF0\x9F\x98\x80", "plain caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\x80\x80", r + r},                   // lone continuation bytes, one each
      {"\xC3", r},                           // cut short at the end
      {"\xE2\x82" "x", r + "x"},             // the start of a three-byte sequence, once
      {"\xF0\x9F\x98", r},                   // the start of a four-byte sequence, once
      {"\xED\xA0\x80", r + r + r},           // an encoded surrogate: no valid start beyond the first byte
      {"\xE0\x80\xAF", r + r + r},           // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},   // beyond U+10FFFF
      {"\xC0\xAF", r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

TEST(Utf8Lossy, ABadByteAnywhereInALongAsciiRunIsFound) {
  // ASCII is taken eight bytes at a time: a bad byte or a character at every offset, at the start
  // and end of a block and in the tail after the last whole block.
  const std::string r = "\xEF\xBF\xBD";
  for (size_t at = 0; at < 37; ++at) {
    std::string text(37, 'a');
    text[at] = '\xFF';
    EXPECT_EQ(utf8_lossy(text), std::string(at, 'a') + r + std::string(36 - at, 'a')) << at;
    EXPECT_FALSE(is_valid_utf8(text)) << at;
    std::string accented = std::string(at, 'a') + "\xC3\xA9" + std::string(36 - at, 'a');
    EXPECT_EQ(utf8_lossy(accented), accented) << at;
    EXPECT_TRUE(is_valid_utf8(accented)) << at;
  }
}

TEST(Utf8, QuoteEscapedShowsInvalidBytes) {
  EXPECT_EQ(quote_escaped("ab\xFF\"\\\xC3\xA9"), "\"ab\\xFF\\\"\\\\\xC3\xA9\"");
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
  EXPECT_EQ(utf8_floor("ab\xE2\x80\xA6", 3), 2u);
}

}  // namespace
}  // namespace aruv
