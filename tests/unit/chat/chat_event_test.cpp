/*
 * Checks that chat_event returns an envelope that encode_frame accepts even when the event inside
 * is far too large. Each case names the members that must survive unchanged; the oversized ones
 * are left out of that list because they may be shortened.
 */
#include <gtest/gtest.h>

#include <string>

#include "chat/chat_event.h"
#include "wire/native_frame.h"

namespace aruv {
namespace {

constexpr size_t kMiB = 1024 * 1024;

// Whatever an event carries, its envelope fits one native message and keeps what it means.
TEST(ChatEvent, EveryEventFitsOneNativeMessage) {
  // 40000 keys of at least 41 characters exceed 1 MiB by themselves, so shortening string values
  // cannot make this input fit.
  Json wide_keys = Json::object();
  for (int i = 0; i < 40000; ++i) wide_keys[std::to_string(i) + std::string(40, 'k')] = i;
  struct Case {
    const char* name;
    Json event;
    Json kept;  // members that must arrive unchanged
  } cases[] = {
      {"done with a long session", {{"type", "done"}, {"ok", true}, {"ms", 5}, {"session", std::string(2 * kMiB, 's')}},
       {{"type", "done"}, {"ok", true}, {"ms", 5}}},
      {"error with a long message", {{"type", "error"}, {"message", std::string(3 * kMiB, 'e')}, {"code", "x"}},
       {{"type", "error"}, {"code", "x"}}},
      {"tool whose input is all keys", {{"type", "tool"}, {"id", "t1"}, {"name", "n"}, {"input", wide_keys}},
       {{"type", "tool"}, {"id", "t1"}, {"name", "n"}}},
      {"end", end_event(), end_event()},
  };
  for (const auto& c : cases) {
    const Json envelope = chat_event("chat-1", std::string("turn-1"), c.event);
    EXPECT_TRUE(encode_frame(envelope).ok()) << c.name;
    EXPECT_EQ(envelope["chat"], "chat-1") << c.name;
    EXPECT_EQ(envelope["turnId"], "turn-1") << c.name;
    // The chat and turn ids are checked above, as the envelope must still lead to the right turn.
    for (const auto& [key, value] : c.kept.items()) EXPECT_EQ(envelope["event"][key], value) << c.name << " " << key;
  }
}

}  // namespace
}  // namespace aruv
