#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "agents/cursor_stream_parser.h"
#include "agents/turn_parse_state.h"
#include "util/json.h"

namespace aruv {
namespace {

// The resident set of this process, in bytes.
size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  size_t kib = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> kib;
      break;
    }
  }
  return kib * 1024;
}

// An agent that streams a long message in megabyte pieces: what the parser holds between the
// pieces stays small however long the message grows. (It held every piece: 200 MiB here.)
TEST(CursorHeldText, LongPartialMessagesAreNotHeld) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
  constexpr size_t kMiB = 1024 * 1024;
  constexpr int kPieces = 200;
  TurnParseState state(SecretSet(), false);
  const auto partial = [](char c) {
    return dump_json(Json{{"type", "assistant"},
                          {"message", {{"role", "assistant"}, {"content", Json::array({{{"type", "text"}, {"text", std::string(kMiB, c)}}})}}},
                          {"timestamp_ms", 1}});
  };
  // Warm up the allocator with one piece first, so its pools are not counted as growth.
  parse_cursor_line(partial('a'), state);
  const size_t before = resident_bytes();
  size_t deltas = 0;
  for (int i = 0; i < kPieces; ++i) {
    for (const auto& event : parse_cursor_line(partial(static_cast<char>('b' + i % 20)), state))
      if (event.at("type") == "delta") ++deltas;
  }
  const size_t grown = resident_bytes() - std::min(before, resident_bytes());
  EXPECT_EQ(deltas, static_cast<size_t>(kPieces));
  EXPECT_LT(grown, 48 * kMiB) << grown / kMiB << " MiB";
  EXPECT_EQ(state.partial_count, kPieces + 1);
  EXPECT_EQ(state.partial_text.bytes, (kPieces + 1) * kMiB);
}

}  // namespace
}  // namespace aruv
