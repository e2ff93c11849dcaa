#include "bridge/extension_frame.h"

#include <gtest/gtest.h>

#include "util/json.h"

namespace aruv {
namespace {

// The route the full parse gives a frame: a type the host handles itself, or a reply.
bool routed_by_type(const Json& message) {
  const std::string* type = string_member(message, "type");
  return type && (*type == "workspace" || *type == "chat" || *type == "library");
}

// A frame told to be a reply before any parse is one by the full parse too, and reads as the
// full parse reads it: the same reply, the same error.
TEST(ExtensionFrame, AReplyIsToldFromTheTextAndReadAsTheFullParseReadsIt) {
  struct Case {
    std::string frame;
    FrameKind kind;
  };
  const std::vector<Case> cases = {
      {R"({"id":5,"result":{"content":[{"type":"text","text":"ok"}]}})", FrameKind::Reply},
      {R"( {"result":{"b":1,"a":[],"s":"}\"type\":{"},"id":18446744073709551615} )", FrameKind::Reply},
      {R"({"id":5,"result":"done"})", FrameKind::Reply},
      {R"({"id":5})", FrameKind::Reply},
      {R"({"result":{}})", FrameKind::Reply},
      {R"({"id":-1,"result":{}})", FrameKind::Reply},
      {R"({"id":"5","result":{}})", FrameKind::Reply},
      {R"({"id":5,"result":{"x":1.5}})", FrameKind::Reply},  // outside the fast reader's subset
      {R"({"id":5,"result":{},"id":6})", FrameKind::Reply},   // a duplicate key, likewise
      {R"({"id":5,"result":{"type":"chat"}})", FrameKind::Reply},
      {R"({"id":5,"result":["type",{"type":1}],"note":"type"})", FrameKind::Reply},
      {R"({"type":"chat","chatId":"c"})", FrameKind::Other},
      {R"({"id":5,"result":{},"type":"workspace"})", FrameKind::Other},
      {R"({"id":5,"result":{},"type":7})", FrameKind::Other},
      {R"({"id":5,"\u0074ype":"library"})", FrameKind::Other},
      {R"([{"id":5,"result":{}}])", FrameKind::Other},
      {R"({"id":5,"result":{"a":"b)", FrameKind::Other},
      {"", FrameKind::Other},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(frame_kind(c.frame), c.kind) << c.frame;
    if (c.kind != FrameKind::Reply) continue;
    auto parsed = parse_json(c.frame);
    auto read = read_reply_frame(c.frame);
    ASSERT_TRUE(parsed) << c.frame;
    EXPECT_FALSE(routed_by_type(*parsed)) << c.frame;
    auto expected = reply_from_message(*parsed);
    ASSERT_EQ(read.ok(), expected.ok()) << c.frame;
    if (!expected) {
      EXPECT_EQ(read.error().message, expected.error().message) << c.frame;
      continue;
    }
    EXPECT_EQ(read->id, expected->id) << c.frame;
    EXPECT_EQ(read->result, expected->result) << c.frame;
  }
}

// A text that only looks like a reply until its end gets the full parse's error.
TEST(ExtensionFrame, AReplyThatIsNoJsonGetsTheParseError) {
  const std::string frame = R"({"id":5,"result":{}} junk)";
  ASSERT_EQ(frame_kind(frame), FrameKind::Reply);
  auto read = read_reply_frame(frame);
  auto parsed = parse_json(frame);
  ASSERT_FALSE(read);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(read.error().message, parsed.error().message);
}

}  // namespace
}  // namespace aruv
