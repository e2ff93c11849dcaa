/*
 * Covers starting, feeding, watching and ending child processes, along with the text work around
 * it: command line quoting, environment edits and exit status texts. The text parts are tables
 * over plain functions and start no process. The others run a helper program whose arguments are a
 * list of actions: child_spec builds the launch, Process::spawn starts it, take_pipes hands over
 * the pipe ends and wait_exit collects the status. The tree tests also read process ids from the
 * child's output, so that they can check each process after a kill. Trees that are left running
 * and environment variables are state of the whole test process, not of one handle.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/command_line.h"
#include "platform/env.h"
#include "platform/environment_list.h"
#include "platform/process.h"
#include "platform/program_files.h"
#include "support/scratch_dir.h"
#include "support/test_child.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;
using platform::ExitStatus;
using platform::Process;
using platform::ProcessSpec;
using platform::StdioMode;
using test_support::read_all;
using test_support::read_line;
using test_support::test_child;
using test_support::wait_gone;

// Decided at run time rather than by the preprocessor, so the expectations for both systems are
// compiled on every build.
const bool kWindows = platform::native_search_rule() == platform::SearchRule::Windows;

// Quotes are added only where an argument is empty or holds a blank or a quote. Backslashes are
// literal unless they run up to a quote, and there they double: a\"b has one before its quote,
// which becomes two, and a third escapes the quote itself. The closing quote counts too, so the
// last backslash of "C:\dir with space\" is doubled, while C:\dir\file stays as it is.
TEST(CommandLine, StandardQuotingRoundTripsThroughTheArgvRules) {
  struct {
    const char* arg;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", R"("")"},
      {"two words", R"("two words")"},
      {"tab\there", "\"tab\there\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir\file)", R"(C:\dir\file)"},
      {R"(C:\dir with space\)", R"("C:\dir with space\\")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(\\server\share)", R"(\\server\share)"},
      {"a&b|c<d>e%PATH%", "a&b|c<d>e%PATH%"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::quote_windows_argument(c.arg), c.quoted) << c.arg;
}

// For cmd.exe each accepted argument is quoted, even a plain one, because & | < > ^ lose their
// meaning inside quotes. An inner quote is doubled. Quotes do not stop the expansion of variables,
// so each '%' becomes %%cd:~,% : the first sign stays, and the rest is an empty substring of the
// current folder. 100% therefore turns into 100%%cd:~,% and cmd.exe reads it as 100% again.
TEST(CommandLine, CmdQuotingKeepsEveryCharacterFromCmd) {
  struct {
    std::string arg;
    std::string quoted;  // empty: refused
  } cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a&b|c<d>e^f", R"("a&b|c<d>e^f")"},
      {R"(say "hi")", R"("say ""hi""")"},
      {"%PATH%", R"("%%cd:~,%PATH%%cd:~,%")"},
      {"100%", R"("100%%cd:~,%")"},
      {R"(C:\dir\)", R"("C:\dir\\")"},
      {"!x!", R"("!x!")"},
      {"line\nbreak", ""},
      {"carriage\rreturn", ""},
      {std::string("nul\0x", 5), ""},
  };
  for (const auto& c : cases) {
    auto quoted = platform::quote_cmd_argument(c.arg);
    // An empty expectation can stand for a refusal because an accepted argument has at least its
    // two quotes: even the empty one gives "".
    if (c.quoted.empty()) {
      EXPECT_FALSE(quoted) << c.arg;
    } else {
      ASSERT_TRUE(quoted) << c.arg;
      EXPECT_EQ(*quoted, c.quoted) << c.arg;
    }
  }
}

// The program is quoted even without a blank in its path. A .cmd or .bat goes through cmd.exe,
// where /d skips the AutoRun commands, /e:ON enables the extensions that the '%' quoting relies
// on, and /v:OFF keeps '!' literal. The extra pair of quotes around everything after /c is the one
// cmd.exe strips. One argument that cannot be passed on refuses the whole line.
TEST(CommandLine, WholeLines) {
  struct {
    std::string program;
    std::vector<std::string> args;
    std::string line;  // empty: refused
  } cases[] = {
      {R"(C:\Program Files\tool.exe)", {"a b", "c"}, R"("C:\Program Files\tool.exe" "a b" c)"},
      {R"(C:\bin\tool.exe)", {}, R"("C:\bin\tool.exe")"},
      {R"(C:\bin\tool.exe)", {""}, R"("C:\bin\tool.exe" "")"},
      {R"(C:\my tools\agent.cmd)", {"a&b", "%X%"},
       R"(cmd.exe /d /e:ON /v:OFF /c ""C:\my tools\agent.cmd" "a&b" "%%cd:~,%X%%cd:~,%"")"},
      {R"(C:\x\RUN.BAT)", {}, R"(cmd.exe /d /e:ON /v:OFF /c ""C:\x\RUN.BAT"")"},
      {R"(C:\x\run.bat)", {"two\nlines"}, ""},
      {R"(C:\x\tool.exe)", {std::string("a\0b", 3)}, ""},
  };
  for (const auto& c : cases) {
    auto line = platform::windows_command_line(c.program, c.args);
    if (c.line.empty()) {
      EXPECT_FALSE(line) << c.program;
    } else {
      ASSERT_TRUE(line) << c.program;
      EXPECT_EQ(*line, c.line);
    }
  }
  // Only the last extension counts, in any case of letters: x.cmd.exe is an ordinary program, and
  // a bare "cmd" has no extension at all.
  EXPECT_TRUE(platform::is_batch_program("x.Cmd"));
  EXPECT_TRUE(platform::is_batch_program(R"(C:\a\b.BAT)"));
  EXPECT_FALSE(platform::is_batch_program("cmd"));
  EXPECT_FALSE(platform::is_batch_program("x.cmd.exe"));
}

TEST(EnvironmentEdits, RemoveSetAndReplaceByEachOsRule) {
  using Entries = platform::EnvironmentEntries<char>;
  using Edits = std::vector<platform::EnvironmentEdit<char>>;
  // Windows keeps the current folder of each drive in variables whose names start with '=', such
  // as "=C:". They have to come through the edits untouched.
  const Entries base = {{"=C:", "C:\\x"}, {"Path", "C:\\bin"}, {"TOKEN", "secret"}, {"A", "1"}};
  struct {
    Edits edits;
    bool ignore_case;
    Entries out;
  } cases[] = {
      {{{"TOKEN", std::nullopt}}, false, {{"=C:", "C:\\x"}, {"Path", "C:\\bin"}, {"A", "1"}}},
      {{{"token", std::nullopt}}, false, base},
      {{{"token", std::nullopt}}, true, {{"=C:", "C:\\x"}, {"Path", "C:\\bin"}, {"A", "1"}}},
      {{{"PATH", "D:\\"}}, true, {{"=C:", "C:\\x"}, {"TOKEN", "secret"}, {"A", "1"}, {"PATH", "D:\\"}}},
      {{{"PATH", "D:\\"}}, false, {{"=C:", "C:\\x"}, {"Path", "C:\\bin"}, {"TOKEN", "secret"}, {"A", "1"}, {"PATH", "D:\\"}}},
      {{{"A", "2"}, {"A", std::nullopt}, {"B", ""}}, false, {{"=C:", "C:\\x"}, {"Path", "C:\\bin"}, {"TOKEN", "secret"}, {"B", ""}}},
  };
  // Edits apply in order. A set drops the old entry and appends the new one at the end in the
  // edit's own spelling, so PATH replaces Path when case is ignored and stands beside it
  // otherwise. In the last row A is set to 2 and then removed, which leaves no A at all, while B
  // stays with an empty value: empty is not the same as removed.
  for (const auto& c : cases) {
    auto out = platform::apply_environment_edits(base, c.edits, c.ignore_case);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, c.out);
  }
  // An empty name, a '=' in a name, or a NUL in a name or value would corrupt the NAME=value
  // block. One such edit fails the whole call.
  for (const Edits& bad : {Edits{{"", "x"}}, Edits{{"A=B", "x"}}, Edits{{std::string("A\0B", 3), "x"}},
                           Edits{{"A", std::string("x\0y", 3)}}}) {
    EXPECT_FALSE(platform::apply_environment_edits(base, bad, false));
  }
  using Pair = std::pair<std::string, std::string>;
  // The split is at the first '=' after the first character, so that a name may begin with one:
  // "=C:=C:\x" gives "=C:" and "C:\x". Further signs belong to the value, and an entry without any
  // gets an empty value.
  EXPECT_EQ(platform::split_environment_entry(std::string_view("=C:=C:\\x")), Pair("=C:", "C:\\x"));
  EXPECT_EQ(platform::split_environment_entry(std::string_view("A=b=c")), Pair("A", "b=c"));
  EXPECT_EQ(platform::split_environment_entry(std::string_view("BARE")), Pair("BARE", ""));
}

TEST(ExitStatusText, CodesAndSignals) {
  using Kind = ExitStatus::Kind;
  struct {
    ExitStatus status;
    const char* text;
    bool success;
  } cases[] = {
      {{Kind::Exited, 0}, "exit code: 0", true},
      {{Kind::Exited, 1}, "exit code: 1", false},
      {{Kind::Exited, 0x7FFFFFFF}, "exit code: 2147483647", false},
      {{Kind::Exited, 0xC0000005}, "exit code: 0xc0000005", false},
      {{Kind::Exited, 0xFFFFFFFF}, "exit code: 0xffffffff", false},
      {{Kind::Signaled, 9}, "signal: 9", false},
      {{Kind::Signaled, 0}, "signal: 0", false},
  };
  // Codes with the top bit set are shown in hex, as Windows failure codes are usually written;
  // 0x7FFFFFFF, just below that, is still decimal. Success needs both an exit and code 0, so
  // signal 0 is a failure.
  for (const auto& c : cases) {
    EXPECT_EQ(platform::exit_status_text(c.status), c.text);
    EXPECT_EQ(c.status.success(), c.success) << c.text;
  }
}

// Only stdout is piped by default. The streams a test does not set get no pipe, so take_pipes
// returns nothing for them.
ProcessSpec child_spec(std::vector<std::string> args) {
  ProcessSpec launch;
  launch.program = test_child();
  launch.args = std::move(args);
  launch.stdout_mode = StdioMode::Pipe;
  return launch;
}

// wait_for has three results: an error, no status yet, or the status. No status after 60 seconds
// just starts another round, so this waits as long as the child runs. An error marks the test as
// failed and returns a default status.
ExitStatus wait_exit(Process& process) {
  for (;;) {
    auto seen = process.wait_for(std::chrono::seconds(60));
    if (!seen) {
      ADD_FAILURE() << seen.error().message;
      return {};
    }
    if (*seen) return **seen;
  }
}

TEST(Process, PipesCarryBothWays) {
  ProcessSpec launch = child_spec({"echo-stdin", "stderr", "3"});
  launch.stdin_mode = StdioMode::Pipe;
  launch.stderr_mode = StdioMode::Pipe;
  auto process = Process::spawn(launch);
  ASSERT_TRUE(process) << process.error().message;
  EXPECT_NE(process->pid(), 0u);
  auto pipes = process->take_pipes();
  ASSERT_TRUE(pipes.stdin_pipe && pipes.stdout_pipe && pipes.stderr_pipe);
  ASSERT_TRUE(pipes.stdin_pipe->write_all("hello\nworld"));
  // Closing our end is what gives the child the end of its input. Without it echo-stdin would go
  // on waiting, and the read of stdout below would never finish.
  pipes.stdin_pipe.reset();
  EXPECT_EQ(read_all(*pipes.stdout_pipe), "hello\nworld");
  EXPECT_EQ(read_all(*pipes.stderr_pipe), "xxx");
  EXPECT_TRUE(wait_exit(*process).success());
  // The pipes are moved out by the first call, so a second one finds none.
  EXPECT_FALSE(process->take_pipes().stdout_pipe);
}

// Nobody reads the 100,000 bytes. In a pipe they could fill the buffer and block the child for
// good, but the null device takes them. Stdin is at its end at once in the same way, so echo-stdin
// does not wait either.
TEST(Process, NullStreamsAreNotPipes) {
  ProcessSpec launch = child_spec({"print", "100000", "echo-stdin", "stderr", "10"});
  launch.stdout_mode = StdioMode::Null;
  auto process = Process::spawn(launch);
  ASSERT_TRUE(process) << process.error().message;
  auto pipes = process->take_pipes();
  EXPECT_FALSE(pipes.stdin_pipe || pipes.stdout_pipe || pipes.stderr_pipe);
  EXPECT_TRUE(wait_exit(*process).success());
}

// Windows keeps all 32 bits of an exit code, while POSIX hands the parent only the low eight:
// 0xC0000005 arrives as 5, and 0x80000000 as 0, which looks like success.
TEST(Process, ExitStatusesKeepAllTheirBits) {
  struct {
    const char* code;
    uint32_t windows;
    uint32_t posix;
  } cases[] = {
      {"0", 0, 0},
      {"1", 1, 1},
      {"255", 255, 255},
      {"0x7FFFFFFF", 0x7FFFFFFF, 255},
      {"0x80000000", 0x80000000, 0},
      {"0xC0000005", 0xC0000005, 5},
      {"0xFFFFFFFF", 0xFFFFFFFF, 255},
  };
  for (const auto& c : cases) {
    auto process = Process::spawn(child_spec({"exit", c.code}));
    ASSERT_TRUE(process) << process.error().message;
    ExitStatus status = wait_exit(*process);
    EXPECT_EQ(status.kind, ExitStatus::Kind::Exited) << c.code;
    EXPECT_EQ(status.code, kWindows ? c.windows : c.posix) << c.code;
    // Seen again the same after the final kill and reaping.
    process->kill_tree();
    auto again = process->try_wait();
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->code, status.code);
  }
}

TEST(Process, AKilledChildHasFailed) {
  auto process = Process::spawn(child_spec({"sleep", "600000"}));
  ASSERT_TRUE(process) << process.error().message;
  // A wait that runs out is not an error: the result is good and holds no status.
  auto running = process->wait_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running);
  process->kill_tree();
  // try_wait does not block, so a status at this point means that kill_tree returned only after
  // the child had ended.
  auto seen = process->try_wait();
  ASSERT_TRUE(seen && *seen);
  EXPECT_FALSE((*seen)->success());
  // Linux: SIGKILL, never an exit code; Windows: terminated with exit code 1.
  EXPECT_EQ(platform::exit_status_text(**seen), kWindows ? "exit code: 1" : "signal: 9");
  EXPECT_FALSE(platform::process_alive(process->pid()));
}

// Every shape of tree a child may leave: a grandchild in its group, in a process group or a
// session of its own while the child runs, and a daemon whose parent ended at once (keeping our
// output, or on the null device); and the ones that left with an empty environment, as `env -i`
// starts them, so no marker of ours says whose they are.
constexpr const char* kTreeShapes[] = {"grandchild", "grandchild-group", "grandchild-away",     "daemon",
                                       "daemon-quiet", "grandchild-away-bare", "daemon-bare", "daemon-bare-quiet"};

// A started child with its pipes and the two process ids read from its output. The pipes are kept
// apart from the handle, so they can still be read after the handle has been dropped. Both ids
// stay 0 when the start failed, and the tests check grand before they use it.
struct Tree {
  Process process;
  platform::ChildPipes pipes;
  uint32_t child = 0;
  uint32_t grand = 0;
};

// Starts the child with the shape; with `exit`, the child ends once the tree is in place.
Tree start_tree(const std::string& shape, bool exit) {
  // The actions run in order: the child prints its own id, then sets up the shape, which prints
  // the id of the grandchild. The sleep of 600,000 ms, ten minutes, keeps the child alive far
  // longer than a test needs; without it the child ends after the shape.
  std::vector<std::string> args = {"pid", shape};
  if (!exit) args.insert(args.end(), {"sleep", "600000"});
  ProcessSpec launch = child_spec(args);
  launch.stdin_mode = StdioMode::Pipe;
  launch.stderr_mode = StdioMode::Pipe;
  auto process = Process::spawn(launch);
  if (!process) {
    ADD_FAILURE() << process.error().message;
    return {};
  }
  Tree tree{std::move(process).value(), {}, 0, 0};
  tree.pipes = tree.process.take_pipes();
  // The order of these two reads follows the order of the actions. The second line also tells that
  // the grandchild has been started, so the tests can look for it straight away.
  tree.child = std::stoul(read_line(*tree.pipes.stdout_pipe));
  tree.grand = std::stoul(read_line(*tree.pipes.stdout_pipe));
  if (exit) {
    EXPECT_TRUE(wait_exit(tree.process).success()) << shape;
  }
  return tree;
}

TEST(Process, EveryShapeOfTreeEndsWithAKill) {
  for (const char* shape : kTreeShapes) {
    for (bool exited : {false, true}) {
      Tree tree = start_tree(shape, exited);
      ASSERT_NE(tree.grand, 0u) << shape;
      // The id the child sees for itself is the one the handle holds, so no helper process stands
      // between the two.
      EXPECT_EQ(tree.child, tree.process.pid());
      EXPECT_TRUE(platform::process_alive(tree.grand)) << shape;
      // A running tree by an explicit kill, an ended child's by dropping its handle.
      if (exited) tree.process = Process();
      else tree.process.kill_tree();
      // The child must be gone as soon as the kill returns. The grandchild gets a moment through
      // wait_gone, since its end may show slightly later.
      EXPECT_FALSE(platform::process_alive(tree.child)) << shape;
      EXPECT_TRUE(wait_gone(tree.grand)) << shape << (exited ? " after the exit" : " while running");
      // Every writer of the pipe is gone.
      EXPECT_EQ(read_all(*tree.pipes.stdout_pipe), "") << shape;
    }
  }
}

TEST(Process, ATreeLeftRunningLivesUntilTheLeftTreesAreKilled) {
  // Only the ids are kept: after leave_running the handles are empty and can no longer reach the
  // trees.
  std::vector<uint32_t> left;
  for (const char* shape : kTreeShapes) {
    Tree tree = start_tree(shape, true);
    ASSERT_NE(tree.grand, 0u) << shape;
    tree.process.leave_running();
    EXPECT_EQ(tree.process.pid(), 0u);
    // The empty handle kills nothing when it goes.
    tree.process = Process();
    EXPECT_TRUE(platform::process_alive(tree.grand)) << shape;
    left.push_back(tree.grand);
  }
  // Checked again once all the shapes have been started, because starting or leaving a later tree
  // must not end an earlier one.
  for (uint32_t pid : left) EXPECT_TRUE(platform::process_alive(pid)) << pid;
  // Takes no handle: the library has to remember the left trees by itself, including those whose
  // first child ended long ago.
  platform::kill_left_trees();
  for (uint32_t pid : left) EXPECT_TRUE(wait_gone(pid)) << pid;
}

TEST(Process, AbandonEndsReadsAndWritesOnPipesHeldElsewhere) {
  Tree tree = start_tree("daemon", true);
  ASSERT_NE(tree.grand, 0u);
  ASSERT_TRUE(tree.pipes.abandon);
  // The daemon holds every pipe and neither writes nor reads: both calls would wait for ever.
  std::atomic<bool> read_ended{false}, write_ended{false};
  std::string read;
  Status written;
  std::thread reader([&] {
    read = read_all(*tree.pipes.stdout_pipe);
    read_ended = true;
  });
  std::thread writer([&] {
    // 4 MiB is more than a pipe holds by default, so the write has to block when nobody reads the
    // other end.
    written = tree.pipes.stdin_pipe->write_all(std::string(4u << 20, 'x'));
    write_ended = true;
  });
  // This may come before the threads have entered their calls or while they are blocked in them.
  // Both orders must end the calls, or the joins below would hang.
  tree.pipes.abandon->abandon();
  reader.join();
  writer.join();
  EXPECT_TRUE(read_ended && write_ended);
  // The two directions end differently: the reader sees an ordinary end of the stream, while the
  // writer gets an error because its bytes were not all taken.
  EXPECT_EQ(read, "");
  EXPECT_FALSE(written.ok());
  // Later calls end at once too.
  char byte;
  auto later = tree.pipes.stderr_pipe->read(&byte, 1);
  ASSERT_TRUE(later);
  EXPECT_EQ(*later, 0u);
  // Abandoning gives up the pipes only. The daemon runs on until kill_tree ends it.
  EXPECT_TRUE(platform::process_alive(tree.grand));
  tree.process.kill_tree();
  EXPECT_TRUE(wait_gone(tree.grand));
}

// What the pipe holds when the abandon comes is still read, however late its reader gets to
// it; a holder that never stops writing is cut off.
TEST(Process, AfterTheAbandonAReadTakesWhatThePipeHoldsAndNoMore) {
  test_support::ScratchDir scratch;
  const std::string written = scratch.path("written");
  // The stamp comes after both outputs, so once its file exists, "hello" and the five x are
  // already in the pipe. The child then sleeps with its end still open, which means that only the
  // abandon can end the read below.
  auto held = Process::spawn(child_spec({"line", "hello", "print", "5", "stamp", written, "sleep", "600000"}));
  ASSERT_TRUE(held) << held.error().message;
  auto pipes = held->take_pipes();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(written) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(written));
  pipes.abandon->abandon();
  EXPECT_EQ(read_all(*pipes.stdout_pipe), "hello\nxxxxx");
  held->kill_tree();

  auto endless = Process::spawn(child_spec({"print", "1000000000000"}));
  ASSERT_TRUE(endless) << endless.error().message;
  auto endless_pipes = endless->take_pipes();
  endless_pipes.abandon->abandon();
  // The child would print 10^12 bytes, so the read ends only through the bound. How much was in
  // the pipe at the abandon is a matter of timing, hence an upper limit and no exact size.
  EXPECT_LE(read_all(*endless_pipes.stdout_pipe).size(), platform::kReadAfterAbandon);
  endless->kill_tree();
}

TEST(Process, KillFromAnotherThreadEndsAWait) {
  auto process = Process::spawn(child_spec({"sleep", "600000"}));
  ASSERT_TRUE(process) << process.error().message;
  std::thread killer([&] {
    // The pause gives the main thread time to enter its wait. Should the kill come first all the
    // same, the wait finds the ended child and the test still holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    process->kill_tree();
  });
  EXPECT_FALSE(wait_exit(*process).success());
  killer.join();
}

// Sets one environment variable of ours for a test and restores it.
class EnvVarScope {
 public:
  // The old value is read before the new one is set. No value means that the variable was unset,
  // and the destructor then removes it again instead of leaving it empty. A failed read is treated
  // as unset.
  EnvVarScope(const char* name, std::optional<std::string> value) : name_(name) {
    auto old = platform::env_var(name);
    old_ = old ? *old : std::nullopt;
    platform::set_env_var(name, value);
  }
  ~EnvVarScope() { platform::set_env_var(name_, old_); }

 private:
  // Only the pointer is kept, so the name must outlive the scope, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Process, EnvironmentChanges) {
  EnvVarScope scope("ARUV_TEST_X", "inherited");
  struct {
    std::vector<platform::EnvironmentChange> changes;
    const char* seen;
  } cases[] = {
      {{}, "inherited"},
      {{{"ARUV_TEST_X", std::nullopt}}, "<unset>"},
      {{{"ARUV_TEST_X", "set"}}, "set"},
      {{{"ARUV_TEST_X", "set"}, {"ARUV_TEST_X", std::nullopt}}, "<unset>"},
      {{{"aruv_test_x", std::nullopt}}, kWindows ? "<unset>" : "inherited"},
  };
  // The changes go on top of the inherited environment, and the later of two changes to one name
  // wins. A name in other letters reaches the variable only on Windows, where names ignore case.
  for (const auto& c : cases) {
    ProcessSpec launch = child_spec({"env", "ARUV_TEST_X"});
    launch.env_changes = c.changes;
    auto process = Process::spawn(launch);
    ASSERT_TRUE(process) << process.error().message;
    auto pipes = process->take_pipes();
    EXPECT_EQ(read_line(*pipes.stdout_pipe), c.seen);
  }

  // A replaced environment inherits nothing: ARUV_TEST_X is still set in this process, yet the
  // child does not see it.
  ProcessSpec replaced = child_spec({"env", "ARUV_TEST_X", "env", "ONLY"});
  replaced.replace_environment = platform::EnvironmentEntries<char>{{"ONLY", "this"}};
  if (auto root = platform::env_var("SYSTEMROOT"); root && *root) {
    replaced.replace_environment->emplace_back("SYSTEMROOT", **root);  // Windows needs it to load a program
  }
  auto process = Process::spawn(replaced);
  ASSERT_TRUE(process) << process.error().message;
  auto pipes = process->take_pipes();
  EXPECT_EQ(read_line(*pipes.stdout_pipe), "<unset>");
  EXPECT_EQ(read_line(*pipes.stdout_pipe), "this");
}

TEST(Process, WorkingFolderAndStartFailures) {
  static std::atomic<int> counter{0};
  // The process id keeps test runs at the same time apart, and the counter does so for repeats
  // within one process.
  fs::path dir = fs::temp_directory_path() / ("aruv-process-cwd-" + std::to_string(platform::current_process_id()) +
                                              "-" + std::to_string(counter++));
  fs::create_directories(dir);
  {
    // The child leaves a file named after its id in ".", so finding that file in dir shows which
    // folder it was started in.
    ProcessSpec launch = child_spec({"mark", "."});
    launch.working_dir = dir.string();
    auto process = Process::spawn(launch);
    ASSERT_TRUE(process) << process.error().message;
    EXPECT_TRUE(wait_exit(*process).success());
    EXPECT_TRUE(fs::exists(dir / std::to_string(process->pid())));
  }

  ProcessSpec missing_program = child_spec({});
  missing_program.program = (dir / "missing-program").string();
  auto failed = Process::spawn(missing_program);
  ASSERT_FALSE(failed);
  // Error 2 is "no such file" on Linux and Windows alike, so one text serves both.
  EXPECT_NE(failed.error().message.find("(os error 2)"), std::string::npos) << failed.error().message;

  ProcessSpec missing_dir = child_spec({});
  missing_dir.working_dir = (dir / "missing-dir").string();
  failed = Process::spawn(missing_dir);
  ASSERT_FALSE(failed);
  // Only the prefix is checked, since the systems need not give the same number for a missing
  // working folder.
  EXPECT_NE(failed.error().message.find("(os error"), std::string::npos) << failed.error().message;

  // A C string ends at its first NUL, so this argument would reach the child as "a". The spawn
  // refuses it instead of cutting it.
  EXPECT_FALSE(Process::spawn(child_spec({std::string("a\0b", 3)})));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST(Process, OnlyItsOwnPipesAreInherited) {
  if (kWindows) GTEST_SKIP() << "descriptors are counted through /proc";
  // Opened by the C library without close-on-exec, as other code of ours might.
  FILE* leaked = std::fopen(test_child().c_str(), "rb");
  // The stream has to stay open until the child has started, or there would be nothing to inherit;
  // it is closed only at the end.
  ASSERT_NE(leaked, nullptr);
  auto process = Process::spawn(child_spec({"fds"}));
  ASSERT_TRUE(process) << process.error().message;
  auto pipes = process->take_pipes();
  EXPECT_EQ(read_line(*pipes.stdout_pipe), "");
  std::fclose(leaked);
}

TEST(Process, ProcessAlive) {
  EXPECT_TRUE(platform::process_alive(platform::current_process_id()));
  // An empty handle has the id 0. To POSIX kill, 0 means the caller's own group, so a plain probe
  // would call it alive.
  EXPECT_FALSE(platform::process_alive(0));
  auto process = Process::spawn(child_spec({}));
  ASSERT_TRUE(process) << process.error().message;
  wait_exit(*process);
  // Ended, and on Linux not yet reaped: not alive either way.
  EXPECT_FALSE(platform::process_alive(process->pid()));
}

TEST(Process, BatchLaunchersGetTheirArgumentsVerbatim) {
  if (!kWindows) GTEST_SKIP() << ".cmd launchers run through cmd.exe";
  fs::path dir = fs::temp_directory_path() / ("aruv-batch-" + std::to_string(platform::current_process_id()));
  // The folder's name holds a blank, '&' and '%', so the path of the script has to survive cmd.exe
  // as well as its arguments.
  fs::create_directories(dir / "a&b %PATH%");
  fs::path script = dir / "a&b %PATH%" / "show args.cmd";
  // Binary mode keeps the \r\n as written. The brackets show where each argument begins and ends,
  // so one that was split or trimmed is noticed.
  std::ofstream(script, std::ios::binary) << "@echo off\r\necho [%1]\r\necho [%2]\r\necho [%3]\r\n";
  ProcessSpec launch;
  launch.program = script.string();
  // Arguments with '%' are left to the quoting table: Wine's cmd.exe does not expand
  // "%cd:~,%" to nothing as Windows' does.
  launch.args = {"two words", "x&y|z<a>b", "say \"hi\""};
  launch.stdout_mode = StdioMode::Pipe;
  auto process = Process::spawn(launch);
  ASSERT_TRUE(process) << process.error().message;
  auto pipes = process->take_pipes();
  // %1 keeps the quotes the argument arrived in, so echo shows them.
  EXPECT_EQ(read_all(*pipes.stdout_pipe),
            "[\"two words\"]\r\n[\"x&y|z<a>b\"]\r\n[\"say \"\"hi\"\"\"]\r\n");
  EXPECT_TRUE(wait_exit(*process).success());
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace aruv
