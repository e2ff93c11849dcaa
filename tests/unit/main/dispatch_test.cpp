#include <gtest/gtest.h>

#include <future>

#include "main/dispatch.h"
#include "support/streams.h"

namespace aruv {
namespace {

using namespace std::chrono_literals;
using testing::frame_bytes;
using testing::RecordingWriter;
using testing::StringReader;

struct Host {
  RecordingWriter writer;
  NativeOutput output{writer};
  BrowserBridge bridge{output, BrowserBridge::Options{10s, [](const std::string&) {}}};
  std::vector<std::string> chats;

  // Runs the dispatcher over the given frames.
  Status dispatch(const std::string& bytes) {
    StringReader input(bytes);
    BufferedReader in(input);
    DispatchHandlers handlers;
    handlers.chat = [&](const Json& message) { chats.push_back(dump_json(message)); };
    handlers.bridge = &bridge;
    return run_dispatch(in, handlers);
  }
};

// Replies in the shape extensions write (members in insertion order) and in other shapes take
// different paths inside the dispatcher; the caller must not be able to tell which.
TEST(Dispatch, EveryReplyShapeReachesItsCallerAsCompactText) {
  Host host;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"id":1,"result":{"content":[{"type":"text","text":"ok"}],"isError":false}})",
       R"({"content":[{"text":"ok","type":"text"}],"isError":false})"},
      {R"({"result":{"n":1.5,"b":"\u0041"},"id":2})", R"({"b":"A","n":1.5})"},
      {R"({"id":3,"result":"done"})", R"({"content":[{"text":"Invalid Chrome reply","type":"text"}],"isError":true})"},
  };
  std::vector<std::future<Result<std::string>>> calls;
  for (size_t i = 0; i < cases.size(); ++i) {
    calls.push_back(std::async(std::launch::async,
                               [&] { return host.bridge.call_text("s", std::nullopt, "list_tabs", Json::object()); }));
    host.writer.wait_frames(i + 1);  // ids follow the order the commands are written in
  }
  std::string bytes;
  for (const auto& [frame, want] : cases) bytes += frame_bytes(frame);
  ASSERT_TRUE(host.dispatch(bytes).ok());
  for (size_t i = 0; i < cases.size(); ++i) {
    auto got = calls[i].get();
    ASSERT_TRUE(got.ok()) << i;
    EXPECT_EQ(*got, cases[i].second) << i;
  }
}

TEST(Dispatch, RoutedTypesAndErrorsAreUnchanged) {
  Host host;
  // A chat message is routed by its type even though it looks like a reply.
  ASSERT_TRUE(host.dispatch(frame_bytes(R"({"type":"chat","id":1,"result":{}})")).ok());
  EXPECT_EQ(host.chats, std::vector<std::string>{R"({"id":1,"result":{},"type":"chat"})"});
  for (const auto& [frame, error] : std::vector<std::pair<std::string, std::string>>{
           {R"({"id":-1,"result":{}})", "Missing native reply id"},
           {R"({"type":"Chat","result":{}})", "Missing native reply id"},
           {R"({"id":1,"result":{}} x)", "parse error at line 1, column 22: syntax error while parsing value - invalid "
                                         R"(literal; last read: '"result":{}} x'; expected end of input)"},
       }) {
    auto status = host.dispatch(frame_bytes(frame) + frame_bytes(R"({"id":9,"result":{}})"));
    ASSERT_FALSE(status.ok()) << frame;
    EXPECT_EQ(status.error().message, error);
  }
}

}  // namespace
}  // namespace aruv
