#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/requests.h"
#include "wire/native_frame.h"

namespace aruv {
namespace {

// The JSON text of a native frame.
Json frame_json(const std::string& frame) { return Json::parse(frame.substr(4)); }

TEST(LibraryReplyFrame, TheMeasuredFrameIsTheOnePostedAndAnOversizedOneIsRefused) {
  const Json small = {{"type", "library_result"}, {"requestId", "r1"}, {"status", "ok"}, {"library", {{"mcp", 1}}}};
  EXPECT_EQ(library_reply_frame(small, "r1"), encode_frame(small).value());

  const Json large = {{"type", "library_result"}, {"requestId", "r2"}, {"blob", std::string(kMaxOutboundFrame, 'x')}};
  const Json refused = frame_json(library_reply_frame(large, "r2"));
  EXPECT_EQ(refused, library_error_reply("r2", ErrorCode::Unavailable, "The library is too large to display."));
}

TEST(LibraryRequests, AnInvalidRequestIsAnsweredAtOnceAsAFrame) {
  ProcessPool pool;
  std::vector<std::string> posted;
  auto requests = LibraryRequests::create([&](std::string frame) { posted.push_back(std::move(frame)); }, pool);
  requests->handle(Json{{"type", "library"}, {"requestId", "r3"}, {"action", "toggle"}, {"agent", "claude"}});
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(frame_json(posted[0]), library_error_reply("r3", ErrorCode::InvalidRequest, "Invalid library request."));
  EXPECT_TRUE(requests->shutdown(std::chrono::milliseconds(1000)));
}

}  // namespace
}  // namespace aruv
