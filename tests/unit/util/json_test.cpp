#include <gtest/gtest.h>

#include <string>

#include "util/json.h"

namespace aruv {
namespace {

std::string nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// One array holding a value nested `deep` levels and a shallow one after it.
// Built with += : mingw's gcc warns (-Wrestrict) about a literal + string concatenation here.
std::string deep_then_shallow(size_t deep) {
  std::string text = "[";
  text += nested(deep);
  text += ",";
  text += nested(3);
  text += "]";
  return text;
}

std::string in_string(const std::string& prefix) {
  std::string text = "[\"";
  text += prefix;
  text += std::string(600, '[');
  text += "\"]";
  return text;
}

TEST(ParseJson, RefusesNestingBeyond512LevelsCountedOutsideStrings) {
  const std::string too_deep = "nesting deeper than 512 levels";
  std::string objects;
  for (int i = 0; i < 513; ++i) objects += "{\"k\":";
  objects += "1" + std::string(513, '}');
  struct Case {
    std::string text;
    std::string error;  // empty: parses
  } cases[] = {
      {nested(512), ""},
      {nested(513), "parse error at line 1, column 513: " + too_deep},
      {"\n\n  " + nested(513), "parse error at line 3, column 515: " + too_deep},
      {deep_then_shallow(511), ""},
      {deep_then_shallow(512), "parse error at line 1, column 513: " + too_deep},
      {objects, "parse error at line 1, column 2561: " + too_deep},
      // Brackets inside strings are text; an escaped quote does not end the string.
      {in_string(""), ""},
      {in_string("\\\""), ""},
      {in_string("\\\\\\\""), ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed.ok()) << c.text.substr(0, 40) << ": " << parsed.error().message;
    } else {
      ASSERT_FALSE(parsed.ok()) << c.text.substr(0, 40);
      EXPECT_EQ(parsed.error().message, c.error);
    }
  }
}

TEST(ParseJson, NumbersNoDoubleHoldsHaveTheirOwnCode) {
  auto huge = parse_json(R"({"id":1e400})");
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().code, ErrorCode::NumberOutOfRange);
  auto broken = parse_json(R"({"id":})");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().code, ErrorCode::None);
}

}  // namespace
}  // namespace aruv
