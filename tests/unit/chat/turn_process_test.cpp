/*
 * Runs real child processes through TurnProcess and checks the parts around it: the line queue,
 * the kept error output and the turn's files. run_child is the common path: it starts the test
 * child, lets wait feed each output line through LineAdapter into a callback, and returns outcome,
 * lines and done mark. The child's arguments are a small script carried out in order, such as
 * printing a line, leaving a daemon behind or sleeping. Tests that stop a running turn call
 * run_child on a second thread and follow its progress through a PID log and an atomic counter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "agents/adapter_registry.h"
#include "chat/chat_turn.h"
#include "supervise/output_lines.h"
#include "supervise/stderr_tail.h"
#include "chat/turn_process.h"
#include "platform/files.h"
#include "platform/dirs.h"
#include "platform/program_files.h"
#include "support/env_scope.h"
#include "support/test_child.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;
using test_support::test_child;
using test_support::wait_gone;

// Each output line becomes {"type": "line", "text": line}; the line "DONE" also reports done.
class LineAdapter final : public AgentAdapter {
 public:
  std::string_view id() const override { return "claude"; }
  std::string_view label() const override { return "Line Agent"; }
  std::string_view program() const override { return "line-agent"; }
  std::vector<AgentModel> models(ProcessPool&) const override { return {}; }
  AgentCommand command(std::string_view, const AgentLaunch&) const override { return {}; }
  std::vector<AgentEvent> parse_line(std::string_view line, TurnParseState&) const override {
    if (line == "DONE") return {{{"type", "done"}}};
    return {{{"type", "line"}, {"text", std::string(line)}}};
  }
  std::vector<std::string> commands() const override { return {}; }
  bool workspace_only() const override { return false; }
  ResolvedModel resolve_model(std::string_view model, std::optional<std::string_view>, ProcessPool&) const override {
    return {std::string(model), std::nullopt};
  }
  // Failures read as Claude's.
  const FailureSigns& failure_signs() const override { return find_adapter("claude")->failure_signs(); }
};

// What one turn came to. done is kept apart from outcome because a turn can have reported done and
// still be judged by other rules.
struct ChildRun {
  Status outcome;
  std::vector<std::string> lines;
  bool done = false;
};

// Runs the test child with `args` as one turn to its outcome; `lines_seen`, when given, counts
// the lines as they arrive.
ChildRun run_child(ChatTurn& turn, std::vector<std::string> args, std::string prompt = {}, SecretSet secrets = {},
              std::optional<std::string> turn_id = std::nullopt, std::atomic<size_t>* lines_seen = nullptr) {
  // The adapter, state, marks and callback are locals that wait works with, so they have to live
  // until it returns.
  LineAdapter adapter;
  TurnProcess::Launch launch{{test_child(), std::move(args), {}}, "Line Agent", std::move(prompt),
                             platform::temp_dir(), "chat-7", std::move(turn_id)};
  auto process = TurnProcess::start(turn, launch);
  // A turn that could not start has no lines and is not done. The error is moved out for the
  // caller to check.
  if (!process) return {std::move(process).take_error(), {}, false};
  ChildRun run{Status(), {}, false};
  TurnParseState state(secrets, false);
  TurnMarks marks;
  std::function<void(AgentEvent)> on_event = [&](AgentEvent event) {
    // Only this callback sets done. The outcome depends on it, since a clean exit without done
    // counts as a failure.
    if (event["type"] == "done") marks.done = true;
    else if (event["type"] == "line") {
      run.lines.push_back(event["text"].get<std::string>());
      // The counter is atomic because another thread may poll it during the run. The vector is not
      // protected, so it may be read only after the run has ended.
      if (lines_seen) ++*lines_seen;
    }
  };
  run.outcome = (*process)->wait({adapter, state, on_event, marks, false, secrets, {}});
  run.done = marks.done;
  return run;
}

TEST(TurnProcess, LinesInOrderPromptOnStdinAndTheLastLineWithoutLineFeed) {
  ChatTurn turn(std::nullopt);
  // "print 3" writes three x without a line feed, and does so after DONE. Its text must still
  // arrive, so reading goes on past the done mark to the end of the output.
  ChildRun run = run_child(turn, {"echo-stdin", "line", "DONE", "print", "3"}, "first\r\nsecond \t\n\xFF\xFEthird\n");
  EXPECT_TRUE(run.outcome.ok()) << run.outcome.error().message;
  EXPECT_TRUE(run.done);
  // Trailing whitespace and the carriage return go; invalid bytes become U+FFFD.
  EXPECT_EQ(run.lines, (std::vector<std::string>{"first", "second", "\xEF\xBF\xBD\xEF\xBF\xBDthird", "xxx"}));
}

TEST(TurnProcess, AnOverlongLineIsCutAndTheLinesAfterItArrive) {
  ChatTurn turn(std::nullopt);
  // 17 MiB without a line feed, then the end of that line; the next line must come through whole.
  ChildRun run = run_child(turn, {"print", std::to_string(kMaxOutputLine + (1u << 20)), "line", "tail", "line", "DONE"});
  EXPECT_TRUE(run.outcome.ok()) << run.outcome.error().message;
  EXPECT_TRUE(run.done);
  // "print" adds no line feed, so "tail" belongs to the overlong line and is cut off with it. DONE
  // only sets the mark, which leaves a single entry.
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0].size(), kMaxOutputLine);
  EXPECT_EQ(run.lines[0].find_first_not_of('x'), std::string::npos);
}

TEST(TurnProcess, ChatVariablesReachTheAgent) {
  EnvScope env;
  // Values inherited from the host's own environment must not reach the agent: the chat variable
  // is overwritten, and the turn variable is removed when the turn has no id.
  env.set("ARUV_BROWSER_TURN", "left-over");
  env.set("ARUV_BROWSER_CHAT", "left-over");
  ChatTurn plain(std::nullopt);
  ChildRun run = run_child(plain, {"env", "ARUV_BROWSER_CHAT", "env", "ARUV_BROWSER_TURN", "line", "DONE"});
  EXPECT_EQ(run.lines, (std::vector<std::string>{"chat-7", "<unset>"}));
  ChatTurn with_id(std::string("turn-3"));
  run = run_child(with_id, {"env", "ARUV_BROWSER_TURN", "line", "DONE"}, {}, {}, std::string("turn-3"));
  EXPECT_EQ(run.lines, (std::vector<std::string>{"turn-3"}));
}

TEST(TurnProcess, ErrorOutputIsRedactedAndCut) {
  SecretSet secrets;
  // The secret is known to the run before the child prints it, so the text is replaced before it
  // enters the error message.
  secrets.insert("sk-live-0123456789");
  ChatTurn turn(std::nullopt);
  ChildRun run = run_child(turn, {"stderr-line", "key sk-live-0123456789 refused", "exit", "1"}, {}, secrets);
  ASSERT_FALSE(run.outcome.ok());
  EXPECT_EQ(run.outcome.error().message, "The agent exited with exit code: 1. key [redacted] refused");
}

TEST(TurnProcess, StopBeforeTheSpawnStartsNothing) {
  ChatTurn turn(std::nullopt);
  // The stop is recorded on the turn itself, so a start that comes later finds it and gives up
  // before creating a process.
  stop_turn(turn);
  ChildRun run = run_child(turn, {"line", "DONE"});
  ASSERT_FALSE(run.outcome.ok());
  EXPECT_EQ(run.outcome.error().message, "Stopped.");
  EXPECT_FALSE(turn.process.has_value());
}

TEST(TurnProcess, SpawnFailureNamesTheAgent) {
  ChatTurn turn(std::nullopt);
  LineAdapter adapter;
  // The path includes the temp folder and a name that does not exist there, so the failure comes
  // from the system and not from a search.
  TurnProcess::Launch launch{{(fs::temp_directory_path() / "no-such-agent-4711").string(), {}, {}}, "Line Agent", "", "",
                             "c", std::nullopt};
  auto process = TurnProcess::start(turn, launch);
  ASSERT_FALSE(process.ok());
  EXPECT_TRUE(process.error().message.starts_with("Cannot start Line Agent: ")) << process.error().message;
  // The message has to be longer than its fixed beginning, which means that a reason follows it.
  EXPECT_GT(process.error().message.size(), std::string("Cannot start Line Agent: ").size());
}

// What an agent may leave behind: a grandchild in its group, in a process group or a session of
// its own, and a daemon whose parent ended at once, keeping the agent's output or not.
constexpr const char* kTreeShapes[] = {"grandchild", "grandchild-group", "grandchild-away", "daemon", "daemon-quiet"};

// Returns a log path made unique by test name and host process, so parallel test runs do not mix
// their PIDs.
std::string pid_log(const std::string& name) {
  const std::string log =
      (fs::temp_directory_path() / ("aruv-" + name + "-" + std::to_string(platform::current_process_id()))).string();
  // Removes a leftover from an earlier process with the same id, since the tests wait for a
  // certain number of entries.
  fs::remove(log);
  return log;
}

TEST(TurnProcess, WhatANormallyEndedTurnLeftRunningLivesUntilTheHostEnds) {
  std::vector<uint32_t> left;
  for (const char* shape : kTreeShapes) {
    ChatTurn turn(std::nullopt);
    const std::string log = pid_log(std::string("left-") + shape);
    // Ends although what it left may hold its output and error output open.
    ChildRun run = run_child(turn, {"log", log, shape, "line", "DONE"});
    EXPECT_TRUE(run.outcome.ok()) << shape << ": " << run.outcome.error().message;
    EXPECT_TRUE(run.done) << shape;
    auto pids = test_support::logged_pids(log);
    // The script has no "pid" step, so the log holds just the process left behind and not the
    // agent.
    ASSERT_EQ(pids.size(), 1u) << shape;
    // A dev server the agent started stays up after the turn, also once the record is gone.
    turn.process.reset();
    // Destroying the process record must not kill the tree, so the PID is still alive here.
    EXPECT_TRUE(platform::process_alive(pids[0])) << shape;
    left.push_back(pids[0]);
    fs::remove(log);
  }
  // Ends everything that finished turns left running. The PIDs were collected over all shapes, so
  // one call has to reach every one of them.
  platform::kill_left_trees();
  for (uint32_t pid : left) EXPECT_TRUE(wait_gone(pid)) << pid;
}

// The opposite of a normal end: a stop takes the agent and what it started, even a process that
// moved to another group or session.
TEST(TurnProcess, StopKillsEveryShapeOfRunningTree) {
  for (const char* shape : kTreeShapes) {
    ChatTurn turn(std::string("t"));
    const std::string log = pid_log(std::string("stop-") + shape);
    std::atomic<bool> finished{false};
    std::atomic<size_t> lines_seen{0};
    ChildRun run;
    std::thread runner([&] {
      // The long sleep keeps the agent from ending by itself, so the result can only come from the
      // stop.
      run = run_child(turn, {"log", log, "pid", shape, "line", "working", "sleep", "600000"}, {}, {}, std::nullopt, &lines_seen);
      finished = true;
    });
    // The stop comes once the tree is whole and the turn has read the line printed before the sleep.
    std::vector<uint32_t> pids;
    // With the "pid" step the log has two entries, the agent's and that of the process it left.
    // Stopping earlier could miss a process not yet logged, or leave "working" unread for the
    // check below.
    while ((pids = test_support::logged_pids(log)).size() < 2 || lines_seen.load() < 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Shows that the turn was still running just before the stop.
    EXPECT_FALSE(finished.load());
    stop_turn(turn);
    // run is written by the runner thread without a lock, so it must be joined before outcome or
    // lines are read.
    runner.join();
    ASSERT_FALSE(run.outcome.ok()) << shape;
    EXPECT_EQ(run.outcome.error().message, "Stopped.");
    EXPECT_EQ(run.lines.back(), "working") << shape;
    for (uint32_t pid : pids) EXPECT_TRUE(wait_gone(pid)) << shape << " " << pid;
    fs::remove(log);
  }
}

TEST(TurnProcess, AStopDuringTheDrainKillsWhatWasLeft) {
  // The agent has ended, but what it left holds the output open: the turn waits in its drain
  // window, and a stop then must still take the daemon.
  ChatTurn turn(std::nullopt);
  const std::string log = pid_log("drain-stop");
  ChildRun run;
  // "daemon" leaves a process that keeps the output open, so wait does not return as soon as the
  // agent itself has ended.
  std::thread runner([&] { run = run_child(turn, {"log", log, "daemon", "line", "DONE"}); });
  std::vector<uint32_t> pids;
  while ((pids = test_support::logged_pids(log)).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop_turn(turn);
  runner.join();
  EXPECT_TRUE(run.done);
  // kill_left_trees is not called in this test, so the stop alone has to account for the daemon's
  // end.
  EXPECT_TRUE(wait_gone(pids[0]));
  fs::remove(log);
}

// The queue holds two lines while five are pushed, so the producer has to wait for the consumer.
// Order must survive this, and close must not discard lines still queued.
TEST(OutputLines, BoundedHandOverAndEnd) {
  OutputLines lines(2);
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    for (int i = 0; i < 5; ++i) {
      // push returns false once the consumer has abandoned the queue, which tells the producer to
      // stop.
      if (!lines.push(std::to_string(i))) break;
      ++pushed;
    }
    lines.close();
  });
  std::string line;
  std::vector<std::string> seen;
  for (;;) {
    // take has three results: a line, nothing within the time given, or finished. A timeout only
    // means another round, so a slow producer does not end the loop.
    auto taken = lines.take(line, std::chrono::milliseconds(1000));
    if (taken == OutputLines::Taken::Finished) break;
    if (taken == OutputLines::Taken::Line) seen.push_back(line);
  }
  producer.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  // Finished is a lasting state: asking again gives the same answer and does not block.
  EXPECT_EQ(lines.take(line, std::chrono::milliseconds(0)), OutputLines::Taken::Finished);
}

TEST(OutputLines, BoundedInBytesAsWellAsLines) {
  // Room for 100 lines but 8 bytes: the second 8-byte line waits for the first to be taken.
  OutputLines lines(100, 8);
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(lines.push(std::string(8, char('a' + i))));
      ++pushed;
    }
    lines.close();
  });
  while (pushed.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string line;
  // A line larger than the whole bound still passes, alone.
  OutputLines small(100, 4);
  // 64 bytes against a bound of 4. An empty queue has to accept the line, since this push runs on
  // the consumer's own thread and would otherwise never return.
  ASSERT_TRUE(small.push(std::string(64, 'z')));
  ASSERT_EQ(small.take(line, std::chrono::milliseconds(0)), OutputLines::Taken::Line);
  EXPECT_EQ(line.size(), 64u);
  // The producer is held after one line until the consumer takes it.
  for (int i = 0; i < 3; ++i) {
    // At round i, i lines have been taken, so at most i + 1 pushes can have returned: one at i =
    // 0, two at i = 1. It is an upper bound because the producer may not have counted its latest
    // push yet.
    EXPECT_LE(pushed.load(), i + 1);
    ASSERT_EQ(lines.take(line, std::chrono::minutes(1)), OutputLines::Taken::Line);
    EXPECT_EQ(line, std::string(8, char('a' + i)));
  }
  EXPECT_EQ(lines.take(line, std::chrono::minutes(1)), OutputLines::Taken::Finished);
  producer.join();
}

TEST(OutputLines, AFullQueueReleasesItsProducerWhenTheConsumerLeaves) {
  OutputLines lines(1);
  ASSERT_TRUE(lines.push("a"));
  // The queue is already full with "a", so this push blocks and can return false only through
  // abandon.
  std::thread producer([&] { EXPECT_FALSE(lines.push("b")); });
  // Abandoned while the producer is held, not before it came.
  auto held_until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!lines.producer_waiting() && std::chrono::steady_clock::now() < held_until) std::this_thread::yield();
  // Tells a producer that is really waiting from a loop that ran into its time limit.
  EXPECT_TRUE(lines.producer_waiting());
  lines.abandon();
  producer.join();
  std::string line;
  // Abandoning drops the queued "a". The answer is Nothing and not Finished, because close was
  // never called.
  EXPECT_EQ(lines.take(line, std::chrono::milliseconds(0)), OutputLines::Taken::Nothing);
}

// Appended are 13 + 70,000 bytes. The two short lines are kept, and the z text fills the rest of
// the limit.
TEST(StderrTail, KeepsTheFirst64KiBAndCutsAtTheLastLineFeed) {
  StderrTail tail;
  tail.append("first\nsecond\n");
  tail.append(std::string(70000, 'z'));
  tail.finish();
  // finish has been called, so even a wait of zero succeeds.
  EXPECT_TRUE(tail.wait_finished(std::chrono::milliseconds(0)));
  const std::string kept = tail.take();
  EXPECT_EQ(kept.size(), kStderrKept);
  // Text that reaches the full limit is treated as cut off, so the excerpt goes back to the last
  // line feed and drops the partial z line.
  EXPECT_EQ(stderr_excerpt(kept), "first\nsecond");
  // At exactly the limit and without a line feed nothing complete remains. One byte less, as on
  // the next line, counts as whole and is returned unchanged.
  EXPECT_EQ(stderr_excerpt(std::string(kStderrKept, 'z')), "");
  EXPECT_EQ(stderr_excerpt(std::string(kStderrKept - 1, 'z')), std::string(kStderrKept - 1, 'z'));
  // The lone lead byte becomes U+FFFD, and short text keeps its final line feed.
  EXPECT_EQ(stderr_excerpt("bad \xC3 byte\n"), "bad \xEF\xBF\xBD byte\n");
}

TEST(TurnFiles, CleanupRemovesTheRegisteredPathAndKeepsIt) {
  const fs::path dir = fs::temp_directory_path() / ("aruv-files-" + std::to_string(platform::current_process_id()));
  fs::remove_all(dir);
  fs::create_directories(dir / "mcp-turn-ab" / "aruv");
  ASSERT_TRUE(platform::write_file_atomic((dir / "mcp-turn-ab" / "aruv" / "a.json").string(), "{}", platform::FileMode::Private).ok());
  ChatTurn turn(std::nullopt);
  // Registered by hand here, standing for what write_turn_files does.
  turn.file = (dir / "mcp-turn-ab").string();
  // Cleanup both requests the stop and removes the folder with its contents.
  cleanup_turn(turn);
  EXPECT_TRUE(turn.stop_requested.load());
  EXPECT_FALSE(fs::exists(dir / "mcp-turn-ab"));
  // A file written after the cleanup began is removed at the turn's end all the same.
  ASSERT_TRUE(turn.file.has_value());
  // The path now holds a plain file where a folder was, so removal has to cope with both kinds.
  ASSERT_TRUE(platform::write_file_atomic(*turn.file, "late", platform::FileMode::Private).ok());
  remove_turn_file(turn);
  EXPECT_FALSE(fs::exists(dir / "mcp-turn-ab"));
  fs::remove_all(dir);
}

TEST(TurnFiles, ReplacingWriteListingAndLinkSafeRemoval) {
  const fs::path dir = fs::temp_directory_path() / ("aruv-files2-" + std::to_string(platform::current_process_id()));
  fs::remove_all(dir);
  fs::create_directories(dir / "target");
  std::ofstream(dir / "target" / "keep.txt") << "keep";
  const std::string file = (dir / "mcp.json").string();
  ASSERT_TRUE(platform::write_file_atomic(file, "one", platform::FileMode::Private).ok());
  // Writing over an existing file must succeed and replace its whole content.
  ASSERT_TRUE(platform::write_file_atomic(file, "two", platform::FileMode::Private).ok());
  EXPECT_EQ(platform::read_file(file).value(), "two");
  auto names = platform::folder_names(dir.string());
  ASSERT_TRUE(names.ok());
  // Directory listings come in no fixed order, so they are sorted before the comparison.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"mcp.json", "target"}));  // no temporary left behind
  std::error_code linked;
  // The overload with an error code does not throw where links may not be created, as for some
  // Windows accounts. The link checks are then skipped.
  fs::create_directory_symlink(dir / "target", dir / "link", linked);
  if (!linked) {
    // Removes the link only. Following it would delete keep.txt in the target folder.
    EXPECT_TRUE(platform::remove_path((dir / "link").string()).ok());
    EXPECT_TRUE(fs::exists(dir / "target" / "keep.txt"));
  }
  EXPECT_TRUE(platform::remove_path((dir / "target").string()).ok());
  EXPECT_FALSE(fs::exists(dir / "target"));
  // A missing path is reported as an error, both for removal and for listing.
  EXPECT_FALSE(platform::remove_path((dir / "missing").string()).ok());
  EXPECT_FALSE(platform::folder_names((dir / "missing").string()).ok());
  fs::remove_all(dir);
}

// Eight threads write the same path 20 times each, 160 writes in all. Each must succeed although
// others replace the file at the same moment.
TEST(TurnFiles, ConcurrentReplacingWritesAllSucceed) {
  const fs::path dir = fs::temp_directory_path() / ("aruv-files3-" + std::to_string(platform::current_process_id()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "mcp.json").string();
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i)
        if (!platform::write_file_atomic(file, "writer " + std::to_string(t), platform::FileMode::Private).ok()) ++failures;
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures.load(), 0);
  // Which writer comes last is not fixed, so only the common beginning is checked.
  EXPECT_TRUE(platform::read_file(file).value().starts_with("writer "));
  // Exactly one name means that no writer left a temporary file next to the target.
  EXPECT_EQ(platform::folder_names(dir.string()).value().size(), 1u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace aruv
