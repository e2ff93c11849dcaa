#include "supervise/child_streams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/test_child.h"

namespace aruv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::test_child;
using test_support::wait_gone;

// 50 ms of silence after the exit ends a read, and 300 ms ends it even if output keeps coming.
const DrainTimings kQuickDrain{50ms, 300ms};
// Far beyond what any case here needs; reaching it means a wait did not end.
constexpr auto kHang = 30s;

// Members are destroyed in reverse order of declaration, so the streams go before the process.
struct Child {
  platform::Process process;
  std::unique_ptr<ChildStreams> streams;
};

// Launches the test child with all three standard streams piped. The arguments are a script run in
// order: "line", "last", "exit", "3" prints last and then ends with code 3.
Child start(std::vector<std::string> args, const StreamLimits& limits = {}) {
  platform::ProcessSpec launch;
  launch.program = test_child();
  launch.args = std::move(args);
  launch.stdin_mode = launch.stdout_mode = launch.stderr_mode = platform::StdioMode::Pipe;
  auto spawned = platform::Process::spawn(launch);
  EXPECT_TRUE(spawned.ok()) << spawned.error().message;
  Child child{std::move(spawned).value(), nullptr};
  platform::Process* process = &child.process;
  auto streams = ChildStreams::start(
      child.process.take_pipes(), [process](std::chrono::milliseconds wait) { return process->wait_for(wait); },
      limits);
  EXPECT_TRUE(streams.ok());
  child.streams = std::move(streams).value();
  return child;
}

// The closing time is the later of exit and last output plus the quiet period, capped at exit plus
// the limit. With 500 and 5000 ms, an exit at 1000 and output at 1300 give 1800; output at 5900
// would give 6400, so the cap of 6000 applies. Reaching the closing time exactly already counts as
// over.
TEST(DrainWindow, ClosesWhenQuietAfterTheExitOrAtItsLimit) {
  const DrainTimings timings{500ms, 5000ms};
  const Clock::time_point t0{};
  struct Case {
    const char* name;
    std::chrono::milliseconds last_output, exit, now;
    bool over;
    std::chrono::milliseconds closes_at;
  };
  const Case cases[] = {
      {"quiet before the exit, not yet quiet after it", 0ms, 1000ms, 1400ms, false, 1500ms},
      {"quiet after the exit", 0ms, 1000ms, 1500ms, true, 1500ms},
      {"output after the exit keeps it open", 1300ms, 1000ms, 1600ms, false, 1800ms},
      {"output ever after closes at the limit", 5900ms, 1000ms, 6000ms, true, 6000ms},
  };
  for (const auto& c : cases) {
    DrainWindow window(timings, t0);
    EXPECT_FALSE(window.over(t0 + c.now)) << c.name << ": nothing before the exit";
    window.exited(t0 + c.exit);
    // Output is reported after the exit even where it happened earlier, at 0 against 1000 ms; the
    // older time must not pull the closing time forward.
    window.output(t0 + c.last_output);
    EXPECT_EQ(window.over(t0 + c.now), c.over) << c.name;
    EXPECT_EQ(window.closes_at(), t0 + c.closes_at) << c.name;
  }
}

// Time the caller spends on a line after the exit moves the limit out by as much; time before
// the exit does not.
TEST(DrainWindow, TheLimitCountsNoTimeTheCallerHeldALine) {
  const DrainTimings timings{500ms, 5000ms};
  const Clock::time_point t0{};
  struct Case {
    const char* name;
    std::chrono::milliseconds held_from, held_to, now;
    bool over;
    std::chrono::milliseconds closes_at;
  };
  // The exit at 1000 ms, output ever after (the last at now - 100 ms).
  const Case cases[] = {
      {"held before the exit", 0ms, 900ms, 6000ms, true, 6000ms},
      {"held across the exit", 500ms, 3000ms, 6000ms, false, 6400ms},
      {"held for 10 s after the exit", 2000ms, 12000ms, 15000ms, false, 15400ms},
      {"past the limit after the hold", 2000ms, 12000ms, 16000ms, true, 16000ms},
  };
  for (const auto& c : cases) {
    DrainWindow window(timings, t0);
    window.exited(t0 + 1000ms);
    window.held(t0 + c.held_from, t0 + c.held_to);
    window.output(t0 + c.now - 100ms);
    EXPECT_EQ(window.over(t0 + c.now), c.over) << c.name;
    EXPECT_EQ(window.closes_at(), t0 + c.closes_at) << c.name;
  }
}

TEST(OutputLines, AWakeEndsTheCurrentWaitAndOnlyOneWait) {
  OutputLines lines;
  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    lines.wake();
  });
  std::string line;
  const auto before = Clock::now();
  // The queue stays empty and open, so only the wake at about 50 ms can end this wait before
  // kHang.
  EXPECT_EQ(lines.take(line, std::chrono::duration_cast<std::chrono::milliseconds>(kHang)), OutputLines::Taken::Nothing);
  EXPECT_LT(Clock::now() - before, kHang);
  waker.join();
  // A line queued meanwhile comes first; the wake then ends one wait, and only one.
  lines.wake();
  ASSERT_TRUE(lines.push("a\n"));
  EXPECT_EQ(lines.take(line, 0ms), OutputLines::Taken::Line);
  auto start = Clock::now();
  EXPECT_EQ(lines.take(line, std::chrono::duration_cast<std::chrono::milliseconds>(kHang)), OutputLines::Taken::Nothing);
  EXPECT_LT(Clock::now() - start, kHang);
  start = Clock::now();
  // The remembered wake was used up by the wait above, so this one runs its full 50 ms.
  EXPECT_EQ(lines.take(line, 50ms), OutputLines::Taken::Nothing);
  EXPECT_GE(Clock::now() - start, 50ms);
  lines.close();
  // Closed and empty gives Finished, which a reader can tell from Nothing, the result of a timeout
  // or a wake.
  EXPECT_EQ(lines.take(line, 0ms), OutputLines::Taken::Finished);
}

// One hand-off takes every queued line in order and frees a producer held by the full queue;
// then the queue says Finished once closed, as take() does.
TEST(OutputLines, TakeAllHandsOverTheWholeQueueAtOnce) {
  OutputLines lines(3, 1u << 20);
  std::thread producer([&] {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(lines.push("line " + std::to_string(i) + "\n"));
    lines.close();
  });
  const auto deadline = Clock::now() + kHang;
  while (!lines.producer_waiting() && Clock::now() < deadline) std::this_thread::yield();
  std::deque<std::string> got;
  EXPECT_EQ(lines.take_all(got, 0ms), OutputLines::Taken::Line);
  EXPECT_EQ(got.size(), 3u) << "the queue held its capacity";
  OutputLines::Taken taken;
  while ((taken = lines.take_all(got, std::chrono::duration_cast<std::chrono::milliseconds>(kHang))) ==
         OutputLines::Taken::Line) {
  }
  EXPECT_EQ(taken, OutputLines::Taken::Finished);
  producer.join();
  ASSERT_EQ(got.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], "line " + std::to_string(i) + "\n");
}

TEST(ChildStreams, InputEndsWhenClosedAndEveryLineArrivesBeforeTheExit) {
  Child child = start({"echo-stdin", "line", "last", "exit", "3"});
  child.streams->send("one\n");
  // No newline here: the echoed "two" runs into the "last" the child prints afterwards, giving the
  // single line "twolast".
  child.streams->send("two");
  // Without the end of input echo-stdin would go on reading and the child would never reach its
  // exit.
  child.streams->close_input();
  std::vector<std::string> lines;
  auto exit = child.streams->read_to_exit([&](std::string& line) { lines.push_back(line); }, Clock::time_point::max(),
                                          kQuickDrain);
  ASSERT_TRUE(exit.ok()) << exit.error().message;
  ASSERT_TRUE(exit->has_value());
  EXPECT_EQ((*exit)->code, 3u);
  EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "twolast\n"}));
}

// The exit watcher wakes the reader: a grandchild that keeps the output open and silent must
// not hold the read beyond the drain window, whatever shape it left in.
TEST(ChildStreams, TheExitEndsTheReadWhileALeftoverHoldsTheOutput) {
  for (const char* shape : {"grandchild", "grandchild-away", "daemon"}) {
    Child child = start({shape, "exit", "4"});
    std::vector<std::string> lines;
    const auto before = Clock::now();
    // The leftover never closes the output, so the read has to end through the exit and the 50 ms
    // of quiet, long before this deadline.
    auto exit = child.streams->read_to_exit([&](std::string& line) { lines.push_back(line); }, Clock::now() + kHang,
                                            kQuickDrain);
    EXPECT_LT(Clock::now() - before, kHang) << shape;
    ASSERT_TRUE(exit.ok()) << shape;
    ASSERT_TRUE(exit->has_value()) << shape << ": the deadline passed first";
    EXPECT_EQ((*exit)->code, 4u) << shape;
    // Guards the read of lines[0], the one line printed, which holds the leftover's process id.
    ASSERT_EQ(lines.size(), 1u) << shape;
    const uint32_t leftover = static_cast<uint32_t>(std::stoul(lines[0]));
    child.process.kill_tree();
    child.streams->finish();
    EXPECT_TRUE(wait_gone(leftover)) << shape;
  }
}

// An output that gives one line per read until it is abandoned, as a pipe would that still
// holds lines its reader has not taken yet.
struct ScriptedOutput : platform::PipeAbandon, Reader {
  // Atomic because abandon() can be called from another thread while read() runs.
  std::atomic<bool> abandoned{false};
  int left = 0;
  void abandon() override { abandoned = true; }
  Result<size_t> read(char* buffer, size_t size) override {
    // Zero bytes means end of output, both after the last line and once abandoned.
    if (abandoned || left == 0) return size_t{0};
    --left;
    buffer[0] = 'x';
    buffer[1] = '\n';
    return std::min<size_t>(size, 2);
  }
};

// The child has ended and its output waits in the pipe while the caller is slow with each line
// (its own output backed up, the browser not reading for longer than the window's limit): the
// drain window counts the child's silence and the time the output could be read, not the
// caller's, so the last lines (the agent's result) still arrive.
TEST(ChildStreams, ACallerSlowerThanTheDrainWindowStillGetsEveryLine) {
  struct Case {
    const char* name;
    DrainTimings drain;
  };
  const Case cases[] = {
      {"slower than the quiet period", {50ms, 10s}},
      {"slower than the limit too", {20ms, 60ms}},
  };
  for (const auto& c : cases) {
    auto output = std::make_shared<ScriptedOutput>();
    output->left = 10;
    struct Forward : Reader {
      std::shared_ptr<ScriptedOutput> to;
      Result<size_t> read(char* buffer, size_t size) override { return to->read(buffer, size); }
    };
    platform::ChildPipes pipes;
    auto forward = std::make_unique<Forward>();
    forward->to = output;
    pipes.stdout_pipe = std::move(forward);
    pipes.abandon = output;
    StreamLimits limits;
    limits.queued_lines = 1;
    auto exited = [](std::chrono::milliseconds) -> Result<std::optional<platform::ExitStatus>> {
      return std::optional<platform::ExitStatus>(platform::ExitStatus{});
    };
    auto streams = ChildStreams::start(std::move(pipes), exited, limits);
    ASSERT_TRUE(streams.ok());
    int taken = 0;
    auto exit = (*streams)->read_to_exit(
        [&](std::string&) {
          // Three quiet periods: past the limit too in the second case, far from it in the first.
          if (++taken <= 2) std::this_thread::sleep_for(c.drain.quiet * 3);
        },
        Clock::now() + kHang, c.drain);
    ASSERT_TRUE(exit.ok() && exit->has_value()) << c.name;
    EXPECT_EQ(taken, 10) << c.name;
    EXPECT_FALSE(output->abandoned.load()) << c.name << ": the output ended by itself";
    (*streams)->finish();
  }
}

TEST(ChildStreams, ADeadlineBeforeTheExitGivesNothingAndAKillEndsTheWatch) {
  Child child = start({"line", "started", "sleep", "600000"});
  std::vector<std::string> lines;
  // The child sleeps for ten minutes, so the 200 ms deadline comes first. That is a successful
  // result with no exit status in it, not an error.
  auto exit = child.streams->read_to_exit([&](std::string& line) { lines.push_back(line); }, Clock::now() + 200ms,
                                          kQuickDrain);
  ASSERT_TRUE(exit.ok());
  EXPECT_FALSE(exit->has_value());
  EXPECT_EQ(lines, (std::vector<std::string>{"started\n"}));
  // Taken before the kill, so that wait_gone has an id to look for afterwards.
  const uint32_t pid = child.process.pid();
  child.process.kill_tree();
  child.streams->finish();
  EXPECT_TRUE(wait_gone(pid));
}

TEST(ChildStreams, ReadingStopsAtTheOutputCapAndTheLinesEnd) {
  StreamLimits limits;
  limits.output_cap = 1000;
  Child child = start({"print", "9000000", "line", "", "exit", "0"}, limits);
  size_t total = 0;
  std::string line;
  OutputLines::Taken taken;
  // Lines are taken straight from the queue because the child will not exit. Each wait is bounded
  // by kHang, so a stuck reader shows up as Nothing instead of the expected Finished.
  while ((taken = child.streams->lines().take(line, std::chrono::duration_cast<std::chrono::milliseconds>(kHang))) ==
         OutputLines::Taken::Line)
    total += line.size();
  EXPECT_EQ(taken, OutputLines::Taken::Finished);
  EXPECT_EQ(total, 1000u);
  // The child, blocked on its full pipe, has not ended.
  auto seen = child.process.try_wait();
  ASSERT_TRUE(seen.ok());
  EXPECT_FALSE(seen->has_value());
  child.process.kill_tree();
  child.streams->finish();
}

TEST(ChildStreams, ErrorOutputIsKeptAsATail) {
  Child child = start({"stderr-line", "bad thing", "stderr", "70000"});
  child.streams->close_input();
  auto exit = child.streams->read_to_exit([](std::string&) {}, Clock::time_point::max(), kQuickDrain);
  ASSERT_TRUE(exit.ok() && exit->has_value());
  // Taking the text before the error output has finished could return only part of it.
  ASSERT_TRUE(child.streams->errors().wait_finished(std::chrono::duration_cast<std::chrono::milliseconds>(kHang)));
  const std::string kept = child.streams->errors().take();
  EXPECT_EQ(kept.size(), kStderrKept);
  // The first line written is still at the front, so the flood that follows it does not push it
  // out even though the kept size is full.
  EXPECT_TRUE(kept.starts_with("bad thing\n"));
}

}  // namespace
}  // namespace aruv
