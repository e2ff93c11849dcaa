#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/turn_parse_state.h"
#include "support/agent_lines.h"

namespace aruv {
namespace {

using testing::secrets_of;

const std::string kEllipsis = "\xE2\x80\xA6";

// The text of a "delta" event, or "(none)" when there is no event.
std::string delta_text(const std::optional<AgentEvent>& event) {
  if (!event) return "(none)";
  EXPECT_EQ(event->size(), 2u);
  EXPECT_EQ(event->at("type"), "delta");
  return event->at("text").get<std::string>();
}

TEST(TurnParseState, StartsEmpty) {
  TurnParseState state(secrets_of({"s3cretXY"}), true);
  EXPECT_EQ(state.partial_text.bytes, 0u);
  EXPECT_EQ(state.partial_count, 0);
  EXPECT_EQ(state.secrets.values(), std::vector<std::string>{"s3cretXY"});
  EXPECT_EQ(state.pending, "");
  EXPECT_FALSE(state.started_at.has_value());
  EXPECT_TRUE(state.announced_tools.empty());
  EXPECT_FALSE(state.streamed);
  EXPECT_TRUE(state.compact_requested);
  EXPECT_FALSE(state.compaction_seen);
}

TEST(TurnParseState, WithoutSecretsEveryPieceIsEmittedAtOnce) {
  TurnParseState state(SecretSet(), false);
  EXPECT_EQ(delta_text(state.stream_text("Hel")), "Hel");
  EXPECT_EQ(delta_text(state.stream_text("lo s3c")), "lo s3c");
  EXPECT_EQ(delta_text(state.stream_text("")), "(none)");
  EXPECT_EQ(delta_text(state.finish()), "(none)");
}

// One eight-character secret: its first three characters at the end of a piece are held back.
TEST(TurnParseState, HeldBackBeginningOfASecret) {
  {
    TurnParseState state(secrets_of({"s3cretXY"}), false);
    EXPECT_EQ(delta_text(state.stream_text("key is s3c")), "key is ");
    EXPECT_EQ(state.pending, "s3c");
    EXPECT_EQ(delta_text(state.stream_text("retXY, done")), "[redacted], done");
    EXPECT_EQ(delta_text(state.finish()), "(none)");
  }
  {  // The block ends instead: a normal end releases the three characters as they are.
    TurnParseState state(secrets_of({"s3cretXY"}), false);
    EXPECT_EQ(delta_text(state.stream_text("key is s3c")), "key is ");
    EXPECT_EQ(delta_text(state.flush_text(TextEnd::Normal)), "s3c");
    EXPECT_EQ(state.pending, "");
  }
  {  // So does finish, since three bytes are too short to hide.
    TurnParseState state(secrets_of({"s3cretXY"}), false);
    EXPECT_EQ(delta_text(state.stream_text("key is s3c")), "key is ");
    EXPECT_EQ(delta_text(state.finish()), "s3c");
  }
  {  // Four held-back bytes at finish are hidden.
    TurnParseState state(secrets_of({"s3cretXY"}), false);
    EXPECT_EQ(delta_text(state.stream_text("key is s3cr")), "key is ");
    EXPECT_EQ(delta_text(state.finish()), "[redacted]");
    EXPECT_EQ(state.pending, "");
  }
}

// Every way of splitting a secret over two deltas: no delta ever shows it, and the deltas add up
// to the redacted text. Ended abnormally after the first half, a tail of four or more bytes is
// hidden and a shorter one is shown.
TEST(TurnParseState, SecretSplitAcrossTwoDeltas) {
  const std::string secret = "ghp_Zq9TOKEN";
  for (size_t cut = 1; cut < secret.size(); ++cut) {
    SCOPED_TRACE(cut);
    TurnParseState state(secrets_of({"ghp_Zq9TOKEN"}), false);
    std::string shown;
    for (auto piece : {"before " + secret.substr(0, cut), secret.substr(cut) + " after"}) {
      std::string text = delta_text(state.stream_text(piece));
      if (text == "(none)") continue;
      EXPECT_EQ(text.find(secret.substr(0, cut)), std::string::npos) << text;
      EXPECT_EQ(text.find(secret.substr(cut)), std::string::npos) << text;
      shown += text;
    }
    std::string rest = delta_text(state.flush_text(TextEnd::Normal));
    if (rest != "(none)") shown += rest;
    EXPECT_EQ(shown, "before [redacted] after");

    TurnParseState cut_off(secrets_of({"ghp_Zq9TOKEN"}), false);
    EXPECT_EQ(delta_text(cut_off.stream_text("before " + secret.substr(0, cut))), "before ");
    EXPECT_EQ(delta_text(cut_off.finish()), cut >= 4 ? "[redacted]" : secret.substr(0, cut));
  }
}

TEST(TurnParseState, AbnormalEndCountsBytesNotCharacters) {
  // "éé" is two characters but four bytes.
  TurnParseState state(secrets_of({"\xC3\xA9\xC3\xA9-key-1"}), false);
  EXPECT_EQ(delta_text(state.stream_text("x \xC3\xA9\xC3\xA9")), "x ");
  EXPECT_EQ(delta_text(state.flush_text(TextEnd::Abnormal)), "[redacted]");
  EXPECT_EQ(delta_text(state.stream_text("y \xC3\xA9")), "y ");
  EXPECT_EQ(delta_text(state.flush_text(TextEnd::Abnormal)), "\xC3\xA9");
}

TEST(TurnParseState, DeltaIsClippedAt131072Bytes) {
  TurnParseState state(SecretSet(), false);
  std::string exact(131072, 'a');
  EXPECT_EQ(delta_text(state.stream_text(exact)), exact);
  // A four-byte character straddles the cut: it is dropped whole.
  std::string over = std::string(131070, 'b') + "\xF0\x9F\x98\x80" + "tail";
  EXPECT_EQ(delta_text(state.stream_text(over)), std::string(131070, 'b') + kEllipsis);
  // Held-back text released at the end of a block is clipped the same way.
  TurnParseState held(secrets_of({"zzzz-secret"}), false);
  EXPECT_EQ(delta_text(held.stream_text(std::string(131071, 'c') + "\xE2\x82\xAC" + "zz")),
            std::string(131071, 'c') + kEllipsis);
  EXPECT_EQ(delta_text(held.flush_text(TextEnd::Normal)), "zz");
}

}  // namespace
}  // namespace aruv
