#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/browser_bridge.h"
#include "chat/chat_event.h"
#include "support/streams.h"
#include "wire/native_frame.h"

namespace aruv {
namespace {

constexpr size_t kMiB = 1024 * 1024;

// The envelope text of chat_event("c", "turn") around an event of {"type":"delta","text":...}
// takes this many bytes besides the text itself.
size_t delta_overhead() { return dump_json(chat_event("c", std::string("turn"), {{"text", ""}, {"type", "delta"}})).size(); }

struct Case {
  std::string name;
  Json event;
};

// Every event type the chat sends, texts of every kind, and the sizes around the one-message
// limit where events are cut to fit, or even cut do not fit.
std::vector<Case> cases() {
  std::string euros;
  for (int i = 0; i < 500000; ++i) euros += "\xE2\x82\xAC";
  Json wide_keys = Json::object();
  for (int i = 0; i < 40000; ++i) wide_keys[std::to_string(i) + std::string(40, 'k')] = i;
  Json many_short = {{"type", "notice"}};
  for (int i = 0; i < 30000; ++i) many_short["member" + std::to_string(i)] = std::string(40, 'v');
  const size_t room = kMaxOutboundFrame - delta_overhead();
  return {
      {"start", {{"type", "start"}, {"agent", "claude"}, {"model", "haiku"}, {"effort", nullptr}}},
      {"start with effort", {{"type", "start"}, {"agent", "codex"}, {"model", "gpt"}, {"effort", "high"}}},
      {"session", {{"type", "session"}, {"id", "3f2a-\xC3\xA9"}}},
      {"notice", {{"type", "notice"}, {"code", "mcp_skipped"}, {"text", "Skipped \"server\"\n"}}},
      {"delta", {{"type", "delta"}, {"text", "Hello \xE2\x80\x94 caf\xC3\xA9 \xF0\x9F\x98\x80\t\x01\x7F"}}},
      {"delta with invalid UTF-8", {{"type", "delta"}, {"text", "bad \xC3( and \xED\xA0\x80 and \xF0\x9F\x98"}}},
      {"text", {{"type", "text"}, {"text", std::string(300000, 'y') + "\\/\""}}},
      {"tool", {{"type", "tool"}, {"id", "toolu_1"}, {"name", "Bash"}, {"input", {{"command", "ls -la\n\"x\""}}}}},
      {"tool with changes",
       {{"type", "tool"},
        {"id", "t"},
        {"name", "Edit"},
        {"input", {{"changes", Json::array({{{"path", "/a/b"}, {"kind", "update"}}})}}}}},
      {"tool result", {{"type", "tool_result"}, {"id", "t"}, {"ok", false}, {"output", std::string(5000, '\x02')}}},
      {"done", {{"type", "done"}, {"ok", true}, {"ms", 1234}, {"session", "s"}, {"cost", 0.0123}}},
      {"error with code", error_event("Claude Code is not installed", "claude_missing")},
      {"error", error_event("Stopped.", "")},
      {"end", end_event()},
      {"empty", Json::object()},
      {"fits exactly", {{"type", "delta"}, {"text", std::string(room, 'f')}}},
      {"one byte over", {{"type", "delta"}, {"text", std::string(room + 1, 'o')}}},
      {"over by escapes", {{"type", "delta"}, {"text", std::string(room / 2 + 1, '\n')}}},
      {"long session", {{"type", "done"}, {"ok", true}, {"ms", 5}, {"session", std::string(2 * kMiB, 's')}}},
      {"long error", {{"type", "error"}, {"message", std::string(3 * kMiB, 'e')}, {"code", "x"}}},
      {"control characters", {{"type", "delta"}, {"text", std::string(400 * 1024, '\x01')}}},
      {"multi-byte characters", {{"type", "text"}, {"text", euros}}},
      {"long invalid UTF-8", {{"type", "text"}, {"text", std::string(2 * kMiB, '\xFF')}}},
      {"nested long strings", {{"type", "tool"}, {"input", {{"a", Json::array({std::string(3 * kMiB, 'x'), "keep"})}}}}},
      {"all keys", {{"type", "tool"}, {"id", "t1"}, {"name", "n"}, {"input", wide_keys}}},
      {"never fits", many_short},
  };
}

// The frame written straight from the event is, byte for byte, the frame of the envelope tree;
// an event that cannot be made to fit fails the same way.
TEST(ChatEventFrame, SameBytesAsTheEnvelopeTree) {
  for (const auto& c : cases()) {
    for (const auto& turn : {std::optional<std::string>(), std::optional<std::string>("turn-\xC3\xA9\"1")}) {
      for (const std::string chat : {"chat-1", "c"}) {
        auto direct = chat_event_frame(chat, turn, c.event);
        auto tree = encode_frame(chat_event(chat, turn, c.event));
        ASSERT_EQ(direct.ok(), tree.ok()) << c.name;
        if (!tree.ok()) {
          EXPECT_EQ(direct.error().message, tree.error().message) << c.name;
          continue;
        }
        ASSERT_EQ(direct->size(), tree->size()) << c.name;
        EXPECT_TRUE(*direct == *tree) << c.name;  // not printed: some are megabytes
      }
    }
  }
}

// Deltas queued while the writer is busy join into one frame; the text the extension puts
// together is the same, for every kind of text (escapes, multi-byte characters, invalid
// UTF-8 split across deltas). Other events, other turns and other chats never join, and a
// join never makes a frame too large for one message.
TEST(ChatEventFrame, QueuedDeltasJoinWithTheSameText) {
  struct Post {
    std::string chat;
    std::optional<std::string> turn;
    Json event;
  };
  const auto delta = [](std::string text) { return Json{{"type", "delta"}, {"text", std::move(text)}}; };
  const std::string big(kMaxOutboundFrame / 2, 'b');
  struct Case {
    const char* name;
    std::vector<Post> posts;
    std::vector<size_t> frames_per_turn;  // the frames written after the first (which holds the writer)
  };
  const Case cases[] = {
      {"plain deltas", {{"c", "t", delta("Hel")}, {"c", "t", delta("lo")}, {"c", "t", delta(" world")}}, {1}},
      {"escapes and controls", {{"c", "t", delta("a\"\n")}, {"c", "t", delta("\\\x01\t")}}, {1}},
      {"a character split across deltas", {{"c", "t", delta("caf\xC3")}, {"c", "t", delta("\xA9 \xE2\x82")}, {"c", "t", delta("\xAC")}}, {1}},
      {"no turn id", {{"c", std::nullopt, delta("x")}, {"c", std::nullopt, delta("y")}}, {1}},
      {"another turn", {{"c", "t", delta("x")}, {"c", "u", delta("y")}}, {2}},
      {"another chat", {{"c", "t", delta("x")}, {"d", "t", delta("y")}}, {2}},
      {"an event between", {{"c", "t", delta("x")}, {"c", "t", {{"type", "notice"}, {"text", "n"}}}, {"c", "t", delta("y")}}, {3}},
      {"a delta with more members", {{"c", "t", delta("x")}, {"c", "t", {{"type", "delta"}, {"text", "y"}, {"i", 1}}}}, {2}},
      {"too large together", {{"c", "t", delta(big)}, {"c", "t", delta(big)}, {"c", "t", delta("z")}}, {2}},
  };
  for (const auto& c : cases) {
    testing::RecordingWriter writer;
    NativeOutput output(writer);
    BrowserBridge bridge(output);
    writer.block();
    bridge.post(Json{{"hold", true}});
    writer.wait_for_writes(1);
    std::string expected;
    for (const auto& post : c.posts) {
      auto frame = chat_event_frame(post.chat, post.turn, post.event);
      ASSERT_TRUE(frame.ok()) << c.name;
      if (const std::string* type = string_member(post.event, "type"); type && *type == "delta")
        expected += parse_json(frame->substr(4)).value()["event"]["text"].get<std::string>();
      if (auto join = delta_join(*frame, post.chat, post.event)) bridge.post_frame(std::move(*frame), *join);
      else bridge.post_frame(std::move(*frame));
    }
    writer.unblock();
    ASSERT_TRUE(bridge.flush(std::chrono::seconds(10))) << c.name;
    auto frames = writer.frames();
    ASSERT_EQ(frames.size() - 1, c.frames_per_turn[0]) << c.name;
    std::string text;
    for (size_t i = 1; i < frames.size(); ++i) {
      EXPECT_LE(frames[i].size(), kMaxOutboundFrame) << c.name;
      Json message = parse_json(frames[i]).value();
      if (message["event"]["type"] == "delta") text += message["event"]["text"].get<std::string>();
    }
    EXPECT_EQ(text, expected) << c.name;
  }
}

}  // namespace
}  // namespace aruv
