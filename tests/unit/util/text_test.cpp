/*
 * Checks the text helpers at the edges of their character sets. Whitespace means the Unicode set,
 * measured in bytes and found from either end, while case folding and hex digits are ASCII only.
 * Most of the inputs that must fail are close neighbours of accepted ones, so a range that is one
 * too wide shows up.
 */
#include <gtest/gtest.h>

#include "util/text.h"

namespace aruv {
namespace {

// Every Unicode White_Space character, and look-alikes that are not White_Space.
const char* const kSpaces[] = {"\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
                               "\xE2\x80\x80", "\xE2\x80\x85", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
                               "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
// Several sit right beside a real space: U+0084 before U+0085, U+00A1 after U+00A0, U+200B after
// U+200A and U+202E before U+202F.
const char* const kNotSpaces[] = {"\x1C", "\x1F", "\xC2\x84", "\xC2\xA1", "\xE1\xA0\x8E" /* U+180E */,
                                  "\xE2\x80\x8B" /* U+200B */, "\xE2\x80\x8C", "\xE2\x81\xA0" /* U+2060 */,
                                  "\xEF\xBB\xBF" /* U+FEFF */, "\xE2\x80\xAE"};

TEST(Whitespace, TheUnicodeSetExactlyFromEitherEnd) {
  for (const char* space : kSpaces) {
    const std::string s = space;
    // One function takes the index where the space starts, the other the index just past its end,
    // and both return its length in bytes. For U+3000 the indexes are 1 and 4 and the length is 3.
    EXPECT_EQ(whitespace_at("x" + s + "y", 1), s.size()) << s;
    EXPECT_EQ(whitespace_before("x" + s + "y", 1 + s.size()), s.size()) << s;
    EXPECT_EQ(trim(s + "a b" + s), "a b") << s;
    // Two spaces in a row must not leave an empty word between them.
    EXPECT_EQ(split_words("a" + s + s + "b"), (std::vector<std::string_view>{"a", "b"})) << s;
  }
  for (const char* other : kNotSpaces) {
    const std::string s = other;
    EXPECT_EQ(whitespace_at(s, 0), 0u) << s;
    EXPECT_EQ(whitespace_before(s, s.size()), 0u) << s;
    EXPECT_EQ(trim(s), s) << s;
    EXPECT_FALSE(contains_whitespace("a" + s + "b")) << s;
  }
}

TEST(Whitespace, CutCharactersAndPositionsInsideOnesAreNotSpaces) {
  EXPECT_EQ(whitespace_at("\xE3\x80", 0), 0u);      // U+3000 cut short
  EXPECT_EQ(whitespace_at("\xC2", 0), 0u);
  EXPECT_EQ(whitespace_at("\xE2\x80\x80", 1), 0u);  // inside U+2000
  EXPECT_EQ(whitespace_before("\xE2\x80\x80", 2), 0u);
  EXPECT_EQ(whitespace_at("ab", 2), 0u);
  EXPECT_EQ(whitespace_before("ab", 0), 0u);
  // A position past the end gives 0, just as the two ends of the text do.
  EXPECT_EQ(whitespace_before("ab", 3), 0u);
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(" \xE3\x80\x80 "), "");
  EXPECT_TRUE(split_words(" \t ").empty());
}

TEST(AsciiCase, FoldsAsciiOnly) {
  EXPECT_TRUE(iequals_ascii("Content-TYPE", "content-type"));
  EXPECT_FALSE(iequals_ascii("\xC3\x89", "\xC3\xA9"));  // É and é are different bytes, not folded
  EXPECT_FALSE(iequals_ascii("a", "ab"));
  // The pairs here and É and é above differ only in bit 0x20, as 'A' and 'a' do, so folding by
  // that bit without a letter check would make them equal.
  EXPECT_FALSE(iequals_ascii("@", "`"));  // one apart from 'A' and 'a', but not letters
  EXPECT_FALSE(iequals_ascii("[", "{"));
  EXPECT_TRUE(istarts_with_ascii("Bearer x", "bEARER "));
  EXPECT_FALSE(istarts_with_ascii("Bear", "bearer"));
  EXPECT_TRUE(iends_with_ascii("X.EXE", ".exe"));
  EXPECT_FALSE(iends_with_ascii("exe", ".exe"));
  EXPECT_EQ(lower_ascii("AbC\xC3\x89Z"), "abc\xC3\x89z");
}

TEST(Hex, DigitsAndBytes) {
  const std::string digits = "0123456789abcdefABCDEF";
  // Setting bit 0x20 lowers a letter: 'B' becomes 'b', and 'b' - 'a' + 10 is 11.
  for (char c : digits) EXPECT_EQ(hex_digit_value(c), c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10) << c;
  // The length is given because the zero byte would otherwise end the string. The other ASCII
  // characters lie just outside the digit and letter ranges.
  for (char c : std::string("gG/:@`\x00\xFF", 8)) EXPECT_EQ(hex_digit_value(c), -1) << int(c);
  const unsigned char bytes[] = {0x00, 0x0F, 0xF0, 0xFF, 0xA5};
  EXPECT_EQ(hex_encode(bytes, sizeof bytes), "000ff0ffa5");
  EXPECT_EQ(hex_encode(bytes, 0), "");
}

TEST(Hex, AppendHexWritesTheLowDigitsZeroPadded) {
  struct {
    uint64_t value;
    // How many hex digits to write: higher ones are cut off and missing ones become zeros.
    int digits;
    std::string out;
  } cases[] = {
      {0, 2, "00"},
      {0xA, 4, "000a"},
      {0x1234, 2, "34"},  // only the low digits
      {0xFEDCBA9876543210ull, 16, "fedcba9876543210"},
      {0xFFFFFFFFFFFFFFFFull, 16, "ffffffffffffffff"},
  };
  for (const auto& c : cases) {
    // The "x" shows that append_hex adds to the string and does not replace it.
    std::string out = "x";
    append_hex(out, c.value, c.digits);
    EXPECT_EQ(out, "x" + c.out) << c.value;
  }
}

}  // namespace
}  // namespace aruv
