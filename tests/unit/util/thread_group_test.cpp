#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "util/thread_group.h"

namespace aruv {
namespace {

using namespace std::chrono_literals;

TEST(ThreadGroup, JoinAllReportsAThreadStillRunningAndJoinsItOnceItEnds) {
  ThreadGroup group;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(group.start([released] { released.wait(); }).ok());
  EXPECT_EQ(group.running(), 1u);
  EXPECT_FALSE(group.join_all(0ms));
  release.set_value();
  EXPECT_TRUE(group.join_all(1min));
  EXPECT_EQ(group.running(), 0u);
}

TEST(ThreadGroup, StopWakesSleepersAndRefusesNewThreads) {
  ThreadGroup group;
  std::atomic<bool> woke{false};
  ASSERT_TRUE(group.start([&] { woke = group.stop_signal().wait_for(10min); }).ok());
  group.request_stop();
  EXPECT_TRUE(group.join_all(1min));
  EXPECT_TRUE(woke.load());
  auto refused = group.start([] {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Aruv Browser is shutting down.");
  EXPECT_TRUE(group.stop_signal().wait_for(0ms));
}

TEST(ThreadGroup, ThreadsStartedFromItsOwnThreadsAreJoinedToo) {
  ThreadGroup group;
  std::atomic<int> ran{0};
  std::function<void(int)> spawn = [&](int depth) {
    ++ran;
    if (depth > 0) {
      EXPECT_TRUE(group.start([&, depth] { spawn(depth - 1); }).ok());
    }
  };
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(group.start([&] { spawn(5); }).ok());
  // A thread starts its child before it ends, so once none is running the whole tree has run.
  EXPECT_TRUE(group.join_all(1min));
  EXPECT_EQ(ran.load(), 120);
}

// The owner of a group may be released by the group's last thread: the group then ends on
// that thread, which must not wait for itself.
TEST(ThreadGroup, AGroupReleasedByItsOwnThreadEndsWithoutJoiningThatThread) {
  auto group = std::make_shared<ThreadGroup>();
  std::weak_ptr<ThreadGroup> watch = group;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(group->start([keep = group, released] { released.wait(); }).ok());
  group.reset();
  EXPECT_FALSE(watch.expired());
  release.set_value();
  auto deadline = std::chrono::steady_clock::now() + 1min;
  while (!watch.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace aruv
