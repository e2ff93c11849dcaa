/*
 * Checks how the bridge turns calls and posts into native messages and pairs replies with their
 * callers. BridgeFixture joins a RecordingWriter, a NativeOutput and the bridge; a test starts a
 * call, usually on another thread because it waits, reads the written frame from the writer, and
 * hands back a reply carrying that frame's id. Tests about queueing first block the writer and
 * wait until it holds a message, so what they queue next stays queued until unblock. Time-outs,
 * cancels, a full queue and failed output are told apart by their exact error texts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "bridge/browser_bridge.h"
#include "support/streams.h"

namespace aruv {
namespace {

using namespace std::chrono_literals;
using testing::RecordingWriter;

// The two texts separate the ways a waiting call can end without a reply: its own time ran out, or
// the bridge let go of it because the command was dropped or the output failed.
const std::string kTimeout =
    "Chrome operation did not complete (timed out waiting on channel); inspect the tab before retrying";
const std::string kClosed =
    "Chrome operation did not complete (channel is empty and sending half is closed); inspect the tab before retrying";

// Member order matters: the bridge uses the output, the lock and the reports, so it is declared
// last, which makes it the first to be destroyed while the others still exist.
struct BridgeFixture {
  // Ten seconds is long enough that a test expecting a reply does not meet the time-out; tests
  // about time-outs pass 50 to 150 ms instead.
  explicit BridgeFixture(std::chrono::milliseconds timeout = 10s)
      : output(writer),
        bridge(output, BrowserBridge::Options{timeout, [this](const std::string& line) {
                                                std::lock_guard<std::mutex> g(lock);
                                                reports.push_back(line);
                                              }}) {}
  // Returns a copy made under the lock, since the report callback may run on another thread while
  // a test is comparing.
  std::vector<std::string> reported() {
    std::lock_guard<std::mutex> g(lock);
    return reports;
  }
  RecordingWriter writer;
  NativeOutput output;
  std::mutex lock;
  std::vector<std::string> reports;
  BrowserBridge bridge;
};

// Whether a call is waiting for its reply within 10 s.
bool a_call_waits(BridgeFixture& f) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (f.bridge.waiting_calls() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // Read again after the loop, so running out of time gives false instead of hanging the test.
  return f.bridge.waiting_calls() > 0;
}

// Answers the n-th written command frame with the given reply (its "id" is filled in).
void reply_to_frame(BridgeFixture& f, size_t index, Json reply) {
  // The index counts from zero, so frame 0 needs one written frame. The reply is delivered on the
  // calling thread, which some tests rely on. A failed ASSERT here leaves only this helper, not
  // the test that called it.
  auto frames = f.writer.wait_frames(index + 1);
  Json command = parse_json(frames[index]).value();
  reply["id"] = command["id"];
  ASSERT_TRUE(f.bridge.handle_reply(reply).ok());
}

TEST(BrowserBridge, NumbersCommandsFromOneAndReturnsTheResult) {
  BridgeFixture f;
  // Only the second round passes a turn id. The whole text is compared, so the other rounds also
  // prove that "turnId" is left out rather than sent as null.
  for (uint64_t expected = 1; expected <= 3; ++expected) {
    auto pending = std::async(std::launch::async, [&] {
      return f.bridge.call("s1", expected == 2 ? std::optional<std::string>("t9") : std::nullopt, "click",
                           Json{{"tab", "a"}, {"uid", "e1"}});
    });
    auto frames = f.writer.wait_frames(expected);
    Json command = parse_json(frames.back()).value();
    std::string want = expected == 2
                           ? R"({"args":{"tab":"a","uid":"e1"},"id":2,"name":"click","session":"s1","turnId":"t9"})"
                           : R"({"args":{"tab":"a","uid":"e1"},"id":)" + std::to_string(expected) +
                                 R"(,"name":"click","session":"s1"})";
    EXPECT_EQ(frames.back(), want);
    ASSERT_TRUE(f.bridge.handle_reply(Json{{"id", command["id"]}, {"result", {{"content", Json::array()}}}}).ok());
    auto result = pending.get();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(dump_json(*result), R"({"content":[]})");
  }
}

TEST(BrowserBridge, ReplyWithoutObjectResultBecomesInvalidChromeReply) {
  BridgeFixture f;
  for (Json result : {Json("done"), Json()}) {
    // The bridge lives through both rounds, so the second command is frame 1, not frame 0.
    size_t index = f.writer.frames().size();
    auto pending = std::async(std::launch::async, [&] { return f.bridge.call("s", std::nullopt, "list_tabs", Json::object()); });
    Json reply = Json::object();
    // The null case stands for a reply with no "result" member at all; the other case has one of
    // the wrong type. Both must still reach the caller as a successful call whose content reports
    // an error.
    if (!result.is_null()) reply["result"] = result;
    reply_to_frame(f, index, reply);
    auto got = pending.get();
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(dump_json(*got), R"({"content":[{"text":"Invalid Chrome reply","type":"text"}],"isError":true})");
  }
}

TEST(BrowserBridge, HandleReplyNeedsANonNegativeIntegerId) {
  BridgeFixture f;
  // 5.0 is refused although its value is whole, because the id must be written as an integer. The
  // array and the plain string check that a message that is no object gives the same error instead
  // of failing on the lookup.
  for (const char* text : {R"({"id":5.0,"result":{}})", R"({"id":"5"})", R"({"id":-1})", R"({})", R"([1])", R"("x")",
                           R"({"type":"Chat"})"}) {
    auto status = f.bridge.handle_reply(parse_json(text).value());
    ASSERT_FALSE(status.ok()) << text;
    EXPECT_EQ(status.error().message, "Missing native reply id");
  }
  // Unknown ids, including the largest, are ignored.
  EXPECT_TRUE(f.bridge.handle_reply(parse_json(R"({"id":7,"result":{"content":[]}})").value()).ok());
  EXPECT_TRUE(f.bridge.handle_reply(parse_json(R"({"id":18446744073709551615})").value()).ok());
}

TEST(BrowserBridge, TimesOutAndIgnoresTheLateReply) {
  BridgeFixture f(150ms);
  auto result = f.bridge.call("s", std::nullopt, "screenshot", Json{{"tab", "t"}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, kTimeout);
  // Commands are numbered from one, so 1 is the id of the call that just timed out. Its reply is
  // still a well-formed one and must not count as an error.
  EXPECT_TRUE(f.bridge.handle_reply(Json{{"id", 1}, {"result", Json::object()}}).ok());
}

TEST(BrowserBridge, CommandWhoseCallerGaveUpIsNotWritten) {
  BridgeFixture f(100ms);
  f.writer.block();
  f.bridge.post(Json{{"type", "first"}});
  f.writer.wait_for_writes(1);  // the writer is now stuck on the first message
  auto result = f.bridge.call("s", std::nullopt, "close_tab", Json{{"tab", "t"}});
  EXPECT_EQ(result.error().message, kTimeout);
  // A marker behind the abandoned command: the queue keeps its order, so if close_tab were going
  // to be written it would appear before this one, and the frame list would show it.
  f.bridge.post(Json{{"type", "last"}});
  f.writer.unblock();
  auto frames = f.writer.wait_frames(2);
  EXPECT_EQ(frames, (std::vector<std::string>{R"({"type":"first"})", R"({"type":"last"})"}));
}

TEST(BrowserBridge, FullQueueFailsCallsAtOnceWhilePostWaits) {
  BridgeFixture f;
  f.writer.block();
  // The writer takes this message out of the queue and stays stuck on it, so the 256 posts that
  // follow fill the queue exactly. One more post would wait here forever, as the unblock comes
  // later on this same thread.
  f.bridge.post(Json{{"n", -1}});
  f.writer.wait_for_writes(1);
  for (int i = 0; i < 256; ++i) f.bridge.post(Json{{"n", i}});

  auto started = std::chrono::steady_clock::now();
  auto result = f.bridge.call("s", std::nullopt, "list_tabs", Json::object());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Chrome connection is unavailable or busy");
  // Well below the fixture's 10 s time-out, so the failure cannot have come from waiting for a
  // reply.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  std::atomic<bool> posted{false};
  std::thread poster([&] {
    f.bridge.post(Json{{"n", 256}});
    posted = true;
  });
  // It waits for room: held in the bridge, not returned, until the writer moves again.
  auto held_until = std::chrono::steady_clock::now() + 1min;
  while (f.bridge.waiting_posts() == 0 && std::chrono::steady_clock::now() < held_until) std::this_thread::yield();
  EXPECT_EQ(f.bridge.waiting_posts(), 1u);
  EXPECT_FALSE(posted.load());
  f.writer.unblock();
  poster.join();
  // One held message, 256 queued ones and the post that had to wait make 258.
  auto frames = f.writer.wait_frames(258);
  EXPECT_EQ(frames.back(), R"({"n":256})");
}

// Big events (a chat's long deltas) fill the queue by their bytes long before its count: a
// browser that stops reading holds posters, not megabytes per queued frame. A frame larger
// than the bound still goes, alone.
TEST(BrowserBridge, QueuedBytesHoldPostersLikeAFullQueue) {
  BridgeFixture f;
  f.writer.block();
  f.bridge.post(Json{{"n", -1}});
  f.writer.wait_for_writes(1);
  // A native frame by hand: the bridge writes what it is given.
  auto frame_of = [](size_t bytes) {
    std::string text = R"({"t":")" + std::string(bytes, 'x') + R"("})";
    std::string frame(4, '\0');
    // The length goes in front as four bytes, lowest first. For frame_of(10) the text is 6 + 10 +
    // 2 = 18 bytes, so the prefix is 18, 0, 0, 0.
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((text.size() >> (8 * i)) & 0xFF);
    return frame + text;
  };
  // Each frame is 12 bytes longer than its quarter (8 of JSON around the letters, 4 of prefix), so
  // four of them reach the bound. The fourth must still be taken without waiting, since nothing
  // has unblocked the writer yet.
  const size_t kEach = kOutgoingQueueBytes / 4;
  for (int i = 0; i < 4; ++i) f.bridge.post_frame(frame_of(kEach));
  std::atomic<bool> posted{false};
  std::thread poster([&] {
    f.bridge.post_frame(frame_of(10));
    posted = true;
  });
  auto held_until = std::chrono::steady_clock::now() + 1min;
  while (f.bridge.waiting_posts() == 0 && std::chrono::steady_clock::now() < held_until) std::this_thread::yield();
  EXPECT_EQ(f.bridge.waiting_posts(), 1u) << "4 queued frames of a quarter of the bound each";
  EXPECT_FALSE(posted.load());
  f.writer.unblock();
  poster.join();
  // The held message, the four large frames and the late small one; the two posted below bring the
  // total to 8.
  EXPECT_EQ(f.writer.wait_frames(6).size(), 6u);
  // Alone in the queue, a frame beyond the bound is taken.
  f.writer.block();
  f.bridge.post(Json{{"n", -2}});
  f.writer.wait_for_writes(1);
  // Posted from the test's own thread: if the bridge waited for room here, the unblock below would
  // never be reached.
  f.bridge.post_frame(frame_of(kOutgoingQueueBytes + 1));
  EXPECT_EQ(f.bridge.waiting_posts(), 0u);
  f.writer.unblock();
  EXPECT_EQ(f.writer.wait_frames(8).size(), 8u);
}

TEST(BrowserBridge, FlushWaitsUntilQueuedMessagesAreWritten) {
  BridgeFixture f;
  f.writer.block();
  f.bridge.post(Json{{"n", 1}});
  f.bridge.post(Json{{"n", 2}});
  f.writer.wait_for_writes(1);
  // With the writer stuck, flush gives up after its time and says that messages are still
  // unwritten.
  EXPECT_FALSE(f.bridge.flush(50ms));
  auto flushed = std::async(std::launch::async, [&] { return f.bridge.flush(10s); });
  EXPECT_EQ(flushed.wait_for(50ms), std::future_status::timeout);  // still blocked: it waits
  f.writer.unblock();
  EXPECT_TRUE(flushed.get());
  // Read without waiting, because a flush that returned true promises that both messages are
  // already written.
  EXPECT_EQ(f.writer.frames(), (std::vector<std::string>{R"({"n":1})", R"({"n":2})"}));
}

TEST(BrowserBridge, OversizedCommandIsDroppedAndItsCallerReleased) {
  BridgeFixture f;
  // The value alone is as long as the limit, so the JSON around it takes the command over. The
  // caller must be released with kClosed straight away, not left until its time-out.
  auto result = f.bridge.call("s", std::nullopt, "fill", Json{{"value", std::string(kMaxOutboundFrame, 'v')}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, kClosed);
  // Dropping one message must not stop the writer: the next post still goes out, and is the first
  // frame recorded.
  f.bridge.post(Json{{"after", true}});
  EXPECT_EQ(f.writer.wait_frames(1), std::vector<std::string>{R"({"after":true})"});
  EXPECT_EQ(f.reported(),
            std::vector<std::string>{"Dropped a message to Chrome: Command exceeds Chrome's 1 MiB frame limit"});
}

TEST(BrowserBridge, OutboundLimitIsExactForPostedMessages) {
  BridgeFixture f;
  // The two quotes count towards the size: limit - 2 letters and 2 quotes are exactly the limit,
  // and one letter more is dropped, which makes "end" the second frame.
  std::string fits(kMaxOutboundFrame - 2, 'a');  // a JSON string of exactly 1 MiB
  f.bridge.post(Json(fits));
  f.bridge.post(Json(fits + "a"));
  f.bridge.post(Json("end"));
  auto frames = f.writer.wait_frames(2);
  EXPECT_EQ(frames[0].size(), kMaxOutboundFrame);
  EXPECT_EQ(frames[1], "\"end\"");
  EXPECT_EQ(f.reported().size(), 1u);
}

TEST(BrowserBridge, OutputFailureReleasesWaitersAndEndsTheWriter) {
  BridgeFixture f;
  f.writer.block();
  f.bridge.post(Json{{"first", 1}});
  f.writer.wait_for_writes(1);
  auto waiting = std::async(std::launch::async, [&] { return f.bridge.call("s", std::nullopt, "list_tabs", Json::object()); });
  // The call has to be waiting before the output fails. One that started afterwards would get the
  // "unavailable or busy" error checked further down instead of kClosed.
  EXPECT_TRUE(a_call_waits(f));
  // Set before unblock, so that the write being held is the one that fails.
  f.writer.fail();
  f.writer.unblock();
  auto result = waiting.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, kClosed);
  EXPECT_EQ(f.reported(), std::vector<std::string>{"Chrome native output failed: Broken pipe (os error 32)"});
  // Once the writer has ended, new calls are refused at the start instead of being queued with
  // nobody to write them.
  auto after = f.bridge.call("s", std::nullopt, "list_tabs", Json::object());
  EXPECT_EQ(after.error().message, "Chrome connection is unavailable or busy");
  f.bridge.post(Json{{"discarded", true}});  // must not block or throw
}

// The hand-off to the writer thread is spared only where it cannot change what is written or
// hold a caller: an idle bridge on an output that takes the frame at once.
TEST(BrowserBridge, AnIdleBridgeWritesACommandFromTheCallersOwnThread) {
  BridgeFixture f;
  f.writer.take_at_once(true);
  std::thread::id caller;
  std::thread call([&] {
    caller = std::this_thread::get_id();
    EXPECT_TRUE(f.bridge.call("s", std::nullopt, "list_tabs", Json::object()).ok());
  });
  reply_to_frame(f, 0, Json{{"result", Json::object()}});
  call.join();
  // The id is stored by the other thread and read here after join, which makes the read well
  // ordered. A single entry also shows that the frame was not written a second time by the writer
  // thread.
  EXPECT_EQ(f.writer.writing_threads(), std::vector<std::thread::id>{caller});
}

TEST(BrowserBridge, ACommandBehindQueuedMessagesKeepsItsPlace) {
  BridgeFixture f;
  f.writer.block();
  f.bridge.post(Json{{"n", 1}});
  f.writer.wait_for_writes(1);  // the writer thread is busy with the first message
  f.bridge.post(Json{{"n", 2}});
  // Switched on only after one message is held and another queued. From here the output would take
  // a frame at once, so it is the queue that must keep the command from being written directly
  // ahead of message 2.
  f.writer.take_at_once(true);
  auto pending = std::async(std::launch::async, [&] { return f.bridge.call("s", std::nullopt, "list_tabs", Json::object()); });
  // Makes sure the command has been handed over while the writer is still blocked; otherwise the
  // queue might be empty by the time it arrives.
  EXPECT_TRUE(a_call_waits(f));
  f.writer.unblock();
  auto frames = f.writer.wait_frames(3);
  EXPECT_EQ(frames[0], R"({"n":1})");
  EXPECT_EQ(frames[1], R"({"n":2})");
  EXPECT_EQ(parse_json(frames[2]).value()["name"], "list_tabs");
  reply_to_frame(f, 2, Json{{"result", Json::object()}});
  EXPECT_TRUE(pending.get().ok());
}

TEST(BrowserBridge, AnOutputThatCannotTakeTheCommandNeverHoldsItsCaller) {
  BridgeFixture f(100ms);
  f.writer.block();  // a browser that stopped reading; the output says so
  auto pending = std::async(std::launch::async, [&] { return f.bridge.call("s", std::nullopt, "list_tabs", Json::object()); });
  // The call runs on its own thread so that a held caller shows up as a failed check after 5 s
  // rather than as a hanging test.
  const bool returned = pending.wait_for(5s) == std::future_status::ready;
  // Unblocked before the assertion, since the destructor of a future from std::async waits for its
  // thread and a held caller would never let it finish.
  f.writer.unblock();
  ASSERT_TRUE(returned);
  EXPECT_EQ(pending.get().error().message, kTimeout);
}

// The reply's reader answers the agent itself when the answer takes the text; otherwise, and
// always after a time-out, the caller gets the text (or the failure) as before.
TEST(BrowserBridge, TheReplyIsOfferedToTheCallersAnswerOnce) {
  for (bool takes : {true, false}) {
    BridgeFixture f;
    // Needs no lock: the callback is expected on this thread, inside reply_to_frame, and
    // pending.get() comes before the list is read.
    std::vector<std::pair<std::string, std::thread::id>> offered;
    auto pending = std::async(std::launch::async, [&] {
      return f.bridge.call_answering("s", std::nullopt, "click", Json::object(), [&](std::string_view result) {
        offered.emplace_back(std::string(result), std::this_thread::get_id());
        return takes;
      });
    });
    reply_to_frame(f, 0, Json{{"result", {{"ok", true}}}});
    const std::thread::id reader = std::this_thread::get_id();  // reply_to_frame delivers here
    auto result = pending.get();
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], std::make_pair(std::string(R"({"ok":true})"), reader));
    // When the answer takes the text the call succeeds with an empty optional, which tells the
    // caller that nothing is left to write. When it declines, the same text comes back as the
    // value.
    EXPECT_EQ(result->has_value(), !takes);
    if (!takes) {
      EXPECT_EQ(**result, R"({"ok":true})");
    }
  }
}

// A reader with more replies waiting hands each one to its caller instead of answering it
// itself: the answer is never offered, and the caller gets the result to write.
TEST(BrowserBridge, AReplyDeliveredForTheCallerIsNotOfferedToTheAnswer) {
  BridgeFixture f;
  std::atomic<int> offered{0};
  auto pending = std::async(std::launch::async, [&] {
    return f.bridge.call_answering("s", std::nullopt, "click", Json::object(), [&](std::string_view) {
      ++offered;
      return true;
    });
  });
  auto frames = f.writer.wait_frames(1);
  const uint64_t id = parse_json(frames[0]).value()["id"].get<uint64_t>();
  // Goes to deliver with an id and result text already taken apart, because handle_reply has no
  // argument for choosing who answers.
  f.bridge.deliver(BrowserReply{id, R"({"ok":true})"}, /*answer_here=*/false);
  auto result = pending.get();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(offered.load(), 0);
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(**result, R"({"ok":true})");
}

TEST(BrowserBridge, AReplyAfterTheTimeOutIsNeverOfferedToTheAnswer) {
  BridgeFixture f(50ms);
  std::atomic<int> offered{0};
  auto result = f.bridge.call_answering("s", std::nullopt, "click", Json::object(), [&](std::string_view) {
    ++offered;
    return true;
  });
  EXPECT_EQ(result.error().message, kTimeout);
  // The command was written before the time-out, so frame 0 is there to be answered; the id is
  // known to the test but no longer to any waiting call.
  reply_to_frame(f, 0, Json{{"result", Json::object()}});
  EXPECT_EQ(offered.load(), 0);
}

// A cancel from another thread ends the wait at once; the reply that comes after is dropped,
// never offered to the caller's answer. A call cancelled before it starts sends nothing.
TEST(BrowserBridge, ACancelledCallEndsAtOnceAndItsLateReplyIsDropped) {
  BridgeFixture f;  // the reply would take up to 10 s
  // Declared before the future, as is the counter: the future is destroyed first and waits for its
  // thread, so the references that thread holds stay valid even when an ASSERT returns early.
  CallCancel cancel;
  std::atomic<int> offered{0};
  auto call = std::async(std::launch::async, [&] {
    return f.bridge.call_answering("s", std::nullopt, "screenshot", Json::object(), [&](std::string_view) {
      ++offered;
      return true;
    }, &cancel);
  });
  f.writer.wait_frames(1);
  // The cancel must hit a call that has sent its command and is waiting. If it came earlier, the
  // call would send nothing and the test would check a different case.
  ASSERT_TRUE(a_call_waits(f));
  cancel.cancel();
  auto result = call.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Chrome operation did not complete (cancelled); inspect the tab before retrying");
  reply_to_frame(f, 0, Json{{"result", Json::object()}});
  EXPECT_EQ(offered.load(), 0);
  EXPECT_EQ(f.bridge.waiting_calls(), 0u);

  // The same CallCancel stays cancelled, so this call ends before it sends; the frame count below
  // is still 1.
  auto again = f.bridge.call_answering("s", std::nullopt, "click", Json::object(), nullptr, &cancel);
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(f.writer.frames().size(), 1u);
}

std::string session_name(int i) { return std::to_string(i) + "s"; }

TEST(BrowserBridge, ConcurrentCallsGetTheirOwnReplies) {
  BridgeFixture f;
  constexpr int kCallers = 16;
  std::vector<std::future<Result<Json>>> calls;
  for (int i = 0; i < kCallers; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads start.
    calls.push_back(std::async(std::launch::async, [&f, i] {
      return f.bridge.call(session_name(i), std::nullopt, "list_tabs", Json::object());
    }));
  }
  auto frames = f.writer.wait_frames(kCallers);
  // Answered in reverse order of writing, so replies handed out by arrival would reach the wrong
  // callers. Each reply echoes its command's session, which lets every caller's result be checked:
  // caller 3 must get "3s" back.
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    Json command = parse_json(*it).value();
    ASSERT_TRUE(f.bridge.handle_reply(Json{{"id", command["id"]}, {"result", {{"session", command["session"]}}}}).ok());
  }
  for (int i = 0; i < kCallers; ++i) {
    auto result = calls[i].get();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ((*result)["session"], session_name(i));
  }
}

}  // namespace
}  // namespace aruv
