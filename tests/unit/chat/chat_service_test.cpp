/*
 * Runs ChatService with a callback that collects the frames it posts, and compares the events of
 * one chat with the exact list expected. Requests go in through handle, and a turn's events come
 * back from other threads, so the collector is locked and can wait for the closing "end". The
 * cases cover a stop during preparation, a message that fails validation and a request made after
 * shutdown.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "chat/chat_event.h"
#include "chat/chat_service.h"
#include "platform/program_files.h"
#include "supervise/process_pool.h"
#include "support/test_child.h"

namespace aruv {
namespace {

// Every message the service posts, and a way to wait for one.
class Posted {
 public:
  // A native frame: its length prefix, then the message's text.
  void add(const std::string& frame) {
    ASSERT_GE(frame.size(), 4u);
    auto message = parse_json(std::string_view(frame).substr(4));
    ASSERT_TRUE(message.ok());
    std::lock_guard<std::mutex> guard(lock_);
    messages_.push_back(std::move(message).value());
    changed_.notify_all();
  }
  // The event types posted for the chat, once its "end" has come.
  std::vector<Json> events_until_end(const std::string& chat) {
    std::unique_lock<std::mutex> guard(lock_);
    std::vector<Json> events;
    // The list is rebuilt on each wake-up, so it has to be cleared first. After a minute without
    // an "end" the events so far are returned, and the caller's comparison fails instead of
    // hanging.
    changed_.wait_for(guard, std::chrono::minutes(1), [&] {
      events.clear();
      for (const auto& m : messages_)
        if (m["chat"] == chat) events.push_back(m["event"]);
      return !events.empty() && events.back()["type"] == "end";
    });
    return events;
  }
  // The events posted for the chat so far.
  std::vector<Json> events(const std::string& chat) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<Json> events;
    for (const auto& m : messages_)
      if (m["chat"] == chat) events.push_back(m["event"]);
    return events;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Json> messages_;
};

TEST(ChatEvent, Envelope) {
  EXPECT_EQ(chat_event("c1", std::nullopt, end_event()), Json::parse(R"({"type":"chat_event","chat":"c1","event":{"type":"end"}})"));
  // An empty code leaves the "code" member out, just as a missing turn leaves out "turnId".
  EXPECT_EQ(chat_event("c1", std::string("t"), error_event("Stopped.", "")),
            Json::parse(R"({"type":"chat_event","chat":"c1","turnId":"t","event":{"type":"error","message":"Stopped."}})"));
  EXPECT_EQ(error_event("m", "claude_missing"), Json::parse(R"({"type":"error","message":"m","code":"claude_missing"})"));
}

TEST(ChatService, AStopWhileTheConfigurationIsPreparedStartsNoAgent) {
  Posted posted;
  // Two signals fix the order: the turn reports that it is preparing, then waits there until the
  // stop has been handled.
  std::promise<void> prepare_entered, stop_sent;
  std::shared_future<void> stop_done = stop_sent.get_future().share();
  ProcessPool pool;
  auto make = [&](std::function<void(Json)> send) {
    TurnServices services = system_turn_services(pool, std::move(send));
    // Any program asked for resolves to the test's own child program, so no installed agent is
    // needed.
    services.checks.find_program = [](std::string_view) { return std::optional<std::string>(test_support::test_child()); };
    services.prepare_chat_dir = [&, stop_done]() -> Result<std::string> {
      prepare_entered.set_value();
      stop_done.wait();
      return platform::temp_dir();
    };
    return services;
  };
  ChatService service([&](std::string frame) { posted.add(frame); }, pool, make);
  service.handle({{"type", "chat"}, {"action", "send"}, {"chat", "c1"}, {"turnId", "t1"}, {"text", "line DONE"},
                  {"agent", "claude"}, {"model", "haiku"}});
  // Without this wait the stop could arrive before the turn had reached its preparation, and a
  // different path would be tested.
  prepare_entered.get_future().wait();
  service.handle({{"type", "chat"}, {"action", "stop"}, {"chat", "c1"}, {"turnId", "t1"}});
  stop_sent.set_value();
  // The list is exact: a "start" event or any output from the agent would make it fail.
  EXPECT_EQ(posted.events_until_end("c1"), (std::vector<Json>{error_event("Stopped.", ""), end_event()}));
  EXPECT_EQ(service.running_turns(), 0u);
  EXPECT_TRUE(service.shutdown(std::chrono::seconds(10)));
}

TEST(ChatService, AFailedValidationIsOneErrorThenEnd) {
  Posted posted;
  ProcessPool pool;
  ChatService service([&](std::string frame) { posted.add(frame); }, pool);
  // Text of spaces alone counts as empty.
  service.handle({{"type", "chat"}, {"action", "send"}, {"chat", "c2"}, {"text", "  "}, {"agent", "claude"}, {"model", "haiku"}});
  EXPECT_EQ(posted.events_until_end("c2"), (std::vector<Json>{error_event("Empty message", ""), end_event()}));
  EXPECT_TRUE(service.shutdown(std::chrono::seconds(10)));
}

TEST(ChatService, AnAgentsRequestWithoutItsThreadIsAnsweredWithTheError) {
  Posted posted;
  ProcessPool pool;
  ChatService service([&](Json message) { posted.add(std::move(message)); }, pool);
  ASSERT_TRUE(service.shutdown(std::chrono::seconds(10)));
  // The thread group refuses new threads once stopping: the request must not go unanswered.
  service.handle({{"type", "chat"}, {"action", "agents"}, {"chat", "c3"}});
  // Read without waiting for an "end", since this answer is a lone error posted before handle
  // returns.
  EXPECT_EQ(posted.events("c3"), (std::vector<Json>{error_event("Aruv Browser is shutting down.", "")}));
}

}  // namespace
}  // namespace aruv
