/*
 * Tests cut_to_fit, which shortens the long strings of a JSON message in place until its compact
 * text fits one outbound frame, and returns false when cutting strings cannot achieve that. Sizes
 * are measured on the dumped text, as escapes make it longer than the string.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/native_output_fit.h"

namespace aruv {
namespace {

const std::string kEllipsis = "\xE2\x80\xA6";
constexpr size_t kMiB = 1024 * 1024;

size_t compact_size(const Json& value) { return dump_json(value).size(); }

// In the escape case, 409600 control characters become six bytes each, 2457600 in all, though the
// string itself is below 1 MiB.
TEST(CutToFit, LongestStringsAreCutUntilTheMessageFits) {
  struct Case {
    const char* name;
    Json value;
  } cases[] = {
      {"one long string", Json{{"type", "done"}, {"session", std::string(2 * kMiB, 's')}}},
      {"two long strings", Json{{"type", "tool"}, {"id", std::string(kMiB, 'i')}, {"name", std::string(kMiB, 'n')}}},
      {"escapes take six bytes each", Json{{"type", "delta"}, {"text", std::string(400 * 1024, '\x01')}}},
      {"multi-byte characters", Json{{"type", "text"}, {"text", [] {
                                       std::string euros;
                                       for (int i = 0; i < 500000; ++i) euros += "\xE2\x82\xAC";
                                       return euros;
                                     }()}}},
      {"nested", Json{{"type", "tool"}, {"input", {{"a", Json::array({std::string(3 * kMiB, 'x'), "keep"})}}}}},
  };
  for (auto& c : cases) {
    // Works on a copy, since the original is needed to tell which members were cut.
    Json value = c.value;
    ASSERT_TRUE(cut_to_fit(value)) << c.name;
    EXPECT_LE(compact_size(value), kMaxOutboundFrame) << c.name;
    // Nearly all of the room is used, and short strings stay as they were.
    EXPECT_GT(compact_size(value), kMaxOutboundFrame - 64 * 1024) << c.name;
    EXPECT_EQ(value["type"], c.value["type"]) << c.name;
    // Looks only at top-level strings; the nested case is checked separately below.
    for (const auto& [key, item] : value.items()) {
      if (item.is_string() && item != c.value[key]) {
        EXPECT_TRUE(item.get<std::string>().ends_with(kEllipsis)) << c.name << " " << key;
      }
    }
  }
  Json nested = cases[4].value;
  ASSERT_TRUE(cut_to_fit(nested));
  EXPECT_EQ(nested["input"]["a"][1], "keep");
}

TEST(CutToFit, WhatFitsIsLeftAloneAndWhatCannotBeCutIsReported) {
  // The other 28 bytes of this message leave it 36 below the limit.
  Json small = {{"type", "done"}, {"session", std::string(kMaxOutboundFrame - 64, 's')}};
  const Json before = small;
  EXPECT_TRUE(cut_to_fit(small));
  EXPECT_EQ(small, before);
  // Only short strings and keys: nothing to cut.
  Json keys = Json::object();
  // The keys alone take over 1.6 million bytes.
  for (int i = 0; i < 40000; ++i) keys[std::to_string(i) + std::string(40, 'k')] = "v";
  EXPECT_FALSE(cut_to_fit(keys));
}

}  // namespace
}  // namespace aruv
