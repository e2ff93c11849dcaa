#include <gtest/gtest.h>

#include "util/utf8.h"

namespace aruv {
namespace {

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

}  // namespace
}  // namespace aruv
