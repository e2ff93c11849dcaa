/*
 * Exercises the pool that limits how many child processes run at once, and run_command, which
 * takes a slot, runs one command in it and returns its output. Callers get one of four shared
 * slots, wait in a queue of at most 32, or are refused; model listings have a slot of their own.
 * Giving a slot back also kills what its command left running, and shutdown ends both the waiting
 * and the running. The tests use real child processes and threads, and poll the pool's counters to
 * know when a state is reached.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "supervise/process_pool.h"
#include "supervise/run_command.h"
#include "support/scratch_dir.h"
#include "support/test_child.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ProcessSpec;
using platform::StdioMode;
using test_support::logged_pids;
using test_support::read_line;
using test_support::test_child;
using test_support::wait_gone;

// Comes from run_command whenever it gets no slot, be it for a full queue or after shutdown.
constexpr const char* kNoSlot = "Cannot run the command right now. Try again shortly.";
// Comes from spawn_in_slot when the caller still holds a slot but the pool has shut down.
constexpr const char* kShuttingDown = "Aruv Browser is shutting down.";
constexpr const char* kTooSlow = "The command did not finish in time.";
// Long enough for any command that should finish; the tests never wait for it to pass.
constexpr auto kGenerous = std::chrono::milliseconds(std::chrono::minutes(2));
// The drain after an exit, shortened so the tests stay quick.
const DrainTimings kQuickDrain{50ms, 300ms};

// The arguments are a small script the test child carries out in order: {"line", "done", "exit",
// "3"} prints a line, then exits with 3. The stdio modes keep their defaults, so a test that reads
// a pipe itself must set the mode first.
ProcessSpec child(std::vector<std::string> args) {
  ProcessSpec launch;
  launch.program = test_child();
  launch.args = std::move(args);
  return launch;
}

using Scratch = test_support::ScratchDir;

// Polls until the condition holds; false after a minute.
template <typename Condition>
bool eventually(Condition condition) {
  auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    // Looked at only after the condition has failed, so the condition is tried at least once.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(ProcessPool, FiveCommandsRunFourAtATime) {
  Scratch scratch;
  fs::create_directories(scratch.path("started"));
  ProcessPool pool;
  std::vector<std::thread> callers;
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock. The initial error makes a caller that stored nothing fail the checks below.
  std::vector<Result<CommandOutput>> results(5, make_error("not run"));
  for (size_t i = 0; i < 5; ++i) {
    callers.emplace_back([&, i] {
      // Each child leaves a mark in "started" and then waits for the gate file, so the number of
      // marks tells how many children have really begun.
      results[i] = run_command(pool, child({"mark", scratch.path("started"), "wait-file", scratch.path("gate"), "line", "done"}),
                               kGenerous, kQuickDrain);
    });
  }
  // The fifth waits for a slot: its child has not started.
  ASSERT_TRUE(eventually([&] { return pool.active() == 4 && pool.waiting() == 1 && scratch.count("started") == 4; }));
  // Creating the file lets the four children go on; their slots then serve the fifth caller, which
  // finds the gate already open.
  std::ofstream(scratch.path("gate")) << "open";
  for (auto& t : callers) t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->success);
    EXPECT_EQ(r->output, "done\n");
  }
  EXPECT_EQ(scratch.count("started"), 5u);
  EXPECT_EQ(pool.active(), 0u);
}

// Four held slots and 32 waiters fill the pool, so the next caller, on this thread, must be turned
// away without blocking.
TEST(ProcessPool, TheThirtyThirdWaitingCallerIsRefusedAtOnce) {
  ProcessPool pool;
  std::vector<PoolSlot> held;
  for (int i = 0; i < 4; ++i) {
    auto slot = PoolSlot::acquire(pool);
    ASSERT_TRUE(slot);
    held.push_back(std::move(*slot));
  }
  std::atomic<int> served{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 32; ++i) {
    waiters.emplace_back([&] {
      // The slot lives only as long as this if statement, so each waiter passes it on at once and
      // four slots are enough to serve all 32.
      if (auto slot = PoolSlot::acquire(pool)) ++served;
    });
  }
  ASSERT_TRUE(eventually([&] { return pool.waiting() == 32; }));
  EXPECT_FALSE(pool.acquire_slot());
  auto refused = run_command(pool, child({}), kGenerous);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kNoSlot);
  // The two refused calls did not join the queue.
  EXPECT_EQ(pool.waiting(), 32u);

  held.clear();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(served.load(), 32);
  EXPECT_EQ(pool.active(), 0u);
  EXPECT_TRUE(pool.acquire_slot());
}

// Probes of servers that never answer hold every shared slot for their 30 s, and as many wait:
// the agent list's model listing still runs at once, in its own slot, which no probe takes.
TEST(ProcessPool, TheModelListingIsNotStarvedByAFullPool) {
  ProcessPool pool;
  std::vector<PoolSlot> held;
  for (int i = 0; i < 4; ++i) held.push_back(std::move(*PoolSlot::acquire(pool)));
  std::vector<std::thread> waiters;
  // The returned slot is dropped at once, which gives it back as soon as the waiter is served.
  for (int i = 0; i < 32; ++i) waiters.emplace_back([&] { PoolSlot::acquire(pool); });
  ASSERT_TRUE(eventually([&] { return pool.waiting() == 32; }));
  EXPECT_FALSE(PoolSlot::acquire(pool));

  auto listed = run_command(pool, child({"line", "model-a"}), kGenerous, kQuickDrain, SlotUse::ModelListing);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->output, "model-a\n");

  // A second listing waits for the first, rather than being refused.
  auto first = PoolSlot::acquire(pool, SlotUse::ModelListing);
  ASSERT_TRUE(first);
  std::atomic<bool> second_served{false};
  std::thread second([&] { second_served = PoolSlot::acquire(pool, SlotUse::ModelListing).has_value(); });
  first->release();
  second.join();
  EXPECT_TRUE(second_served);
  // Just the four shared slots held above; the listings have given theirs back.
  EXPECT_EQ(pool.active(), 4u);

  held.clear();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(pool.active(), 0u);
  pool.shutdown();
  EXPECT_FALSE(pool.acquire_slot(SlotUse::ModelListing));
}

TEST(ProcessPool, ShutdownRefusesWaitersAndSpawnsAndKillsWhatRuns) {
  ProcessPool pool;
  std::vector<PoolSlot> held;
  for (int i = 0; i < 4; ++i) {
    auto slot = PoolSlot::acquire(pool);
    ASSERT_TRUE(slot);
    held.push_back(std::move(*slot));
  }
  // Prints its own pid, then the grandchild's, and sleeps for ten minutes, so only the shutdown
  // can end it within the test.
  ProcessSpec running = child({"pid", "grandchild", "sleep", "600000"});
  running.stdout_mode = StdioMode::Pipe;
  auto pipes = pool.spawn_in_slot(held[0].key(), running);
  ASSERT_TRUE(pipes) << pipes.error().message;
  uint32_t child_pid = std::stoul(read_line(*pipes->stdout_pipe));
  uint32_t grand_pid = std::stoul(read_line(*pipes->stdout_pipe));

  std::atomic<int> refused{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (!pool.acquire_slot()) ++refused;
    });
  }
  // The callers must be in the queue before the shutdown; otherwise they would be refused on
  // arrival and the waiting case would go untested.
  ASSERT_TRUE(eventually([&] { return pool.waiting() == 3; }));
  pool.shutdown();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(refused.load(), 3);
  // The child must be gone by the time shutdown returns, while the grandchild is given time to
  // disappear.
  EXPECT_FALSE(platform::process_alive(child_pid));
  EXPECT_TRUE(wait_gone(grand_pid));

  // This slot is still held, so the refusal comes from the shutdown and not from a lack of slots.
  auto spawned = pool.spawn_in_slot(held[1].key(), child({}));
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().message, kShuttingDown);
  // Handing the slots back does not open the pool again.
  held.clear();
  EXPECT_FALSE(pool.acquire_slot());
  auto later = run_command(pool, child({}), kGenerous);
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message, kNoSlot);
}

TEST(ProcessPool, SpawnFailureHidesTheSystemText) {
  ProcessPool pool;
  auto slot = PoolSlot::acquire(pool);
  ASSERT_TRUE(slot);
  ProcessSpec missing = child({});
  missing.program = test_child() + "-missing";
  auto spawned = pool.spawn_in_slot(slot->key(), missing);
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().message, "Cannot start the server.");
  // Takes a second slot while the first is still held; the spawn error passes through run_command
  // unchanged.
  auto ran = run_command(pool, missing, kGenerous);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "Cannot start the server.");
}

TEST(ProcessPool, ReleaseKillsWhatTheCommandLeftAfterTheExit) {
  ProcessPool pool;
  for (const char* shape : {"grandchild", "grandchild-away", "daemon", "daemon-quiet"}) {
    auto slot = PoolSlot::acquire(pool);
    ASSERT_TRUE(slot);
    ProcessSpec launch = child({shape});
    launch.stdout_mode = StdioMode::Pipe;
    auto pipes = pool.spawn_in_slot(slot->key(), launch);
    ASSERT_TRUE(pipes) << pipes.error().message;
    uint32_t grand_pid = std::stoul(read_line(*pipes->stdout_pipe));
    // A wait of 0 ms only asks. The exit has to be seen before the release, so that what is killed
    // afterwards is a leftover and not the command itself.
    ASSERT_TRUE(eventually([&] {
      auto seen = pool.wait_for_child(slot->key(), std::chrono::milliseconds(0));
      return seen && *seen;
    }));
    EXPECT_TRUE(platform::process_alive(grand_pid)) << shape;
    slot->release();
    EXPECT_TRUE(wait_gone(grand_pid)) << shape;
    EXPECT_EQ(pool.active(), 0u);
  }
}

// "print" writes that many "x". 4194404 is 100 bytes more than 4 MiB (4194304), so the output is
// cut there and the command still succeeds. A nonzero exit code is a result with success false,
// not an error, and the 200000 bytes on stderr neither block the command nor show up in its
// output.
TEST(RunCommand, OutputAndExitCode) {
  ProcessPool pool;
  struct {
    std::vector<std::string> args;
    bool success;
    size_t output_bytes;
  } cases[] = {
      {{"print", "3000000"}, true, 3000000},
      // Only the first 4 MiB are read; the rest fits the pipe and the command ends.
      {{"print", "4194404"}, true, kMaxCommandOutput},
      {{"print", "10", "exit", "3"}, false, 10},
      {{"stderr", "200000", "print", "5"}, true, 5},
  };
  for (const auto& c : cases) {
    auto ran = run_command(pool, child(c.args), kGenerous, kQuickDrain);
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(ran->success, c.success) << c.args[1];
    EXPECT_EQ(ran->output, std::string(c.output_bytes, 'x')) << c.args[1];
  }
}

TEST(RunCommand, TheDeadlineEndsACommandAndItsTree) {
  Scratch scratch;
  ProcessPool pool;
  // A timed-out run returns only an error, so the pids are fetched from this log instead of the
  // output.
  std::string log = scratch.path("pids");
  auto ran = run_command(pool, child({"log", log, "pid", "grandchild", "sleep", "600000"}), 300ms, kQuickDrain);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, kTooSlow);
  auto pids = logged_pids(log);
  ASSERT_EQ(pids.size(), 2u);
  for (uint32_t pid : pids) EXPECT_TRUE(wait_gone(pid));
  EXPECT_EQ(pool.active(), 0u);
}

// 9000000 bytes are 4805696 more than the 4 MiB that are read, too many for the pipe to hold, so
// the child stays blocked in its write and never exits by itself.
TEST(RunCommand, OutputBeyondTheCapBlocksTheCommandUntilItsDeadline) {
  ProcessPool pool;
  auto ran = run_command(pool, child({"print", "9000000"}), 1500ms, kQuickDrain);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, kTooSlow);
}

TEST(RunCommand, AGrandchildHoldingTheOutputDoesNotTurnAnExitIntoATimeout) {
  Scratch scratch;
  ProcessPool pool;
  struct {
    const char* shape;
    const char* code;
    bool success;
  } cases[] = {{"grandchild", "0", true}, {"grandchild", "7", false}, {"daemon", "0", true}, {"daemon-quiet", "0", true}};
  for (const auto& c : cases) {
    // Shape and exit code together name the log, so the two "grandchild" cases, with 0 and 7, do
    // not share one and each finds a single pid.
    std::string log = scratch.path(std::string("pids-") + c.shape + c.code);
    auto ran = run_command(pool, child({"log", log, c.shape, "line", "done", "exit", c.code}), kGenerous, kQuickDrain);
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(ran->success, c.success);
    EXPECT_NE(ran->output.find("done\n"), std::string::npos) << ran->output;
    auto pids = logged_pids(log);
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(wait_gone(pids[0]));
  }
}

}  // namespace
}  // namespace aruv
