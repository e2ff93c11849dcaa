#include <gtest/gtest.h>

#include <string>

#include "util/json_depth.h"

namespace aruv {
namespace {

std::string nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// One array holding a value nested `deep` levels and a shallow one after it.
std::string deep_then_shallow(size_t deep) {
  std::string text(1, '[');
  text += nested(deep);
  text += ',';
  text += nested(3);
  text += ']';
  return text;
}

TEST(JsonDepth, CountsArraysAndObjectsOutsideStrings) {
  struct Case {
    std::string text;
    size_t max_depth;
    bool within;
  } cases[] = {
      {"", 0, true},
      {"17", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {R"({"a":[{"b":1}]})", 3, true},
      {R"({"a":[{"b":1}]})", 2, false},
      {R"(["[[[[", "{{{{"])", 1, true},
      // An escaped quote does not end the string; an escaped backslash before a quote does.
      {R"(["\"[[[["])", 1, true},
      {R"(["\\"[[[["])", 1, false},
      {R"(["\\\"[["])", 1, true},
      // Closing brackets that open nothing do not make room for more.
      {"]]]][[", 1, false},
      // An unterminated string hides whatever follows it.
      {R"(["abc [[[[)", 1, true},
      {nested(kMaxJsonDepth), kMaxJsonDepth, true},
      {nested(kMaxJsonDepth + 1), kMaxJsonDepth, false},
      {deep_then_shallow(kMaxJsonDepth), kMaxJsonDepth, false},
      {deep_then_shallow(kMaxJsonDepth - 1), kMaxJsonDepth, true},
  };
  for (const auto& c : cases) EXPECT_EQ(json_depth_within(c.text, c.max_depth), c.within) << c.text.substr(0, 40);
}

TEST(JsonDepth, DefaultLimitIs512Levels) {
  EXPECT_TRUE(json_depth_within(nested(512)));
  EXPECT_FALSE(json_depth_within(nested(513)));
  std::string objects;
  for (int i = 0; i < 513; ++i) objects += "{\"k\":";
  objects += "1" + std::string(513, '}');
  EXPECT_FALSE(json_depth_within(objects));
}

}  // namespace
}  // namespace aruv
