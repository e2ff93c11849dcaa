#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "wire/compact_json.h"

namespace aruv {
namespace {

std::string written(const Json& value) {
  std::string out = "prefix";  // appended to, not replaced
  append_compact_json(out, value);
  EXPECT_EQ(out.substr(0, 6), "prefix");
  return out.substr(6);
}

// Texts that exercise every branch of the string writer: each byte class, valid characters at
// the edges of their lengths, every kind of invalid sequence (which the library's replacement
// rules handle), and special bytes at each offset around the eight-byte steps.
std::vector<std::string> tricky_strings() {
  std::vector<std::string> texts = {
      "",
      "plain ascii text that is longer than eight bytes",
      "\"quoted\" and \\backslashed\\ and /slashed/",
      "\b\f\n\r\t",
      std::string("nul\0inside", 10),
      "\x7F del is not escaped",
      "caf\xC3\xA9 \xE2\x80\x94 \xE2\x82\xAC \xF0\x9F\x98\x80",
      "\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",  // edges of each length
      "\xEF\xBF\xBD already a replacement character",
      "\x80 lone continuation",
      "\xC0\x80 overlong nul",
      "\xC1\xBF overlong",
      "\xE0\x80\x80 overlong three",
      "\xE0\x9F\xBF overlong three, high",
      "\xF0\x80\x80\x80 overlong four",
      "\xF0\x8F\xBF\xBF overlong four, high",
      "\xED\xA0\x80 surrogate",
      "\xED\xBF\xBF surrogate, high",
      "\xF4\x90\x80\x80 beyond the last code point",
      "\xF5\x80\x80\x80",
      "\xF8\x88\x80\x80\x80",
      "\xFE\xFF",
      "\xE2\x82 truncated in the middle",
      "ends truncated \xE2\x82",
      "ends truncated \xF0\x9F\x98",
      "ends with a lead \xC3",
      "\xE2\x28\xA1 bad second byte",
      "\xC3\xC3\xA9 lead then a character",
      "\xF0\x9F\x98\x80\x80 one continuation too many",
      "mixed \x01\xC3\xA9\"\x80\\\x1F\xE2\x80\x94",
  };
  const std::vector<std::string> specials = {"\"", "\\", "\n", "\x01", "\x1F", "\x7F", "\xC3\xA9", "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80", "\x80", "\xE2\x82"};
  for (const auto& special : specials) {
    for (size_t offset = 0; offset <= 17; ++offset) {
      texts.push_back(std::string(offset, 'a') + special + std::string(17 - offset, 'b'));
      texts.push_back(std::string(offset, 'a') + special);
    }
  }
  // Texts that end exactly where a block of bytes checked together ends, or just inside one.
  for (size_t size : {7, 8, 9, 15, 16, 31, 32, 33, 63, 64, 65, 96}) {
    texts.push_back(std::string(size, 'p'));
    texts.push_back(std::string(size - 1, 'p') + "\"");
    texts.push_back(std::string(size, 'p') + "\xC3\xA9");
  }
  for (int c = 0; c < 256; ++c) texts.push_back("byte " + std::string(1, static_cast<char>(c)) + " alone");
  return texts;
}

TEST(CompactJson, StringsAreWrittenAsTheLibraryWritesThem) {
  for (const auto& text : tricky_strings()) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, dump_json(Json(text))) << testing::PrintToString(text);
    EXPECT_EQ(written(Json(text)), dump_json(Json(text))) << testing::PrintToString(text);
  }
}

TEST(CompactJson, RandomBytesAreWrittenAsTheLibraryWritesThem) {
  // Mostly ASCII with UTF-8 lead and continuation bytes mixed in, so that runs of valid and
  // invalid sequences of every length come up.
  std::mt19937 rng(12345);
  const std::string alphabet = std::string("abc \"\\\n\x01\x1F\x7F", 11) + "\x80\xBF\xC2\xC3\xDF\xE0\xE2\xED\xEF\xF0\xF4\xF5\xFF\xA0\x9F\x90\x8F";
  for (int round = 0; round < 20000; ++round) {
    const size_t size = std::uniform_int_distribution<size_t>(0, 40)(rng);
    std::string text;
    for (size_t i = 0; i < size; ++i) text += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
    std::string out;
    append_json_string(out, text);
    ASSERT_EQ(out, dump_json(Json(text))) << testing::PrintToString(text);
  }
}

TEST(CompactJson, EveryKindOfValueIsWrittenAsTheLibraryWritesIt) {
  const Json values[] = {
      nullptr,
      true,
      false,
      0,
      -1,
      42,
      std::numeric_limits<int64_t>::min(),
      std::numeric_limits<int64_t>::max(),
      std::numeric_limits<uint64_t>::max(),
      0.5,
      -0.0,
      1e300,
      3.141592653589793,
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
      Json::object(),
      Json::array(),
      Json::binary({1, 2, 3}),
      Json::parse(R"({"b":1,"a":[1,"two",{"z":null,"y":[]}],"":{},"\u00e9":"x","A":true})"),
      {{"type", "tool"}, {"input", {{"changes", Json::array({{{"path", "a\nb"}, {"kind", "update"}}})}}}},
      {{"ke\"y", "v"}, {"k\x01", 1}, {"\xE2\x82\xAC", 2}, {"\xC3", 3}},  // keys with escapes and invalid UTF-8
      Json::array({Json::array({Json::array({1.25, -7, "\xFF"})})}),
  };
  for (const auto& value : values) EXPECT_EQ(written(value), dump_json(value)) << dump_json(value);
}

}  // namespace
}  // namespace aruv
