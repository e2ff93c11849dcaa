/*
 * Runs one command through a SupervisedChild in both ways it can own a process: adopted from
 * outside, or spawned in a pool slot. The steps are the same for both: start the streams, close
 * the input, read to the exit, then either end the child or leave it running. The pid the
 * grandchild logged then shows whether the tree survived.
 */
#include "supervise/supervised_child.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/scratch_dir.h"
#include "support/test_child.h"

namespace aruv {
namespace {

using namespace std::chrono_literals;
using test_support::logged_pids;
using test_support::test_child;
using test_support::wait_gone;

// An adopted child's tree outlives it only when it is left running; a child in a pool slot
// never keeps anything running. Its output and exit are read the same way either way.
TEST(SupervisedChild, WhatTheChildLeftGoesUnlessItIsLeftRunningOutsideThePool) {
  struct Case {
    const char* name;
    bool in_slot;
    bool leave;
    bool tree_stays;
  } cases[] = {
      {"adopted, ended", false, false, false},
      {"adopted, left running", false, true, true},
      {"in a slot, ended", true, false, false},
      {"in a slot, left running", true, true, false},
  };
  for (const Case& c : cases) {
    test_support::ScratchDir scratch;
    const std::string log = scratch.path("pids");
    platform::ProcessSpec command;
    command.program = test_child();
    command.args = {"log", log, "grandchild", "line", "done"};
    command.stdin_mode = command.stdout_mode = command.stderr_mode = platform::StdioMode::Pipe;

    ProcessPool pool;
    // Declared before the child that adopts it, so it is destroyed after that child; the pool
    // stands above for the same reason.
    std::optional<platform::Process> process;
    std::unique_ptr<SupervisedChild> child;
    if (c.in_slot) {
      auto slot = PoolSlot::acquire(pool);
      ASSERT_TRUE(slot) << c.name;
      // The slot is moved into the child, so nothing here gives it back.
      auto spawned = SupervisedChild::spawn_in_slot(pool, std::move(*slot), command);
      ASSERT_TRUE(spawned) << c.name << ": " << spawned.error().message;
      child = std::move(spawned).value();
    } else {
      auto spawned = platform::Process::spawn(command);
      ASSERT_TRUE(spawned) << c.name << ": " << spawned.error().message;
      process.emplace(std::move(spawned).value());
      child = SupervisedChild::adopt(*process);
    }
    ASSERT_TRUE(child->start_streams()) << c.name;
    child->close_input();
    std::string out;
    // The grandchild holds the output open: the read ends with the drain window.
    auto exit = child->read_to_exit([&](std::string& line) { out += line; }, SupervisedChild::Clock::time_point::max(),
                                    DrainTimings{50ms, 300ms});
    ASSERT_TRUE(exit) << c.name << ": " << exit.error().message;
    // There is no deadline, so an empty result would mean the read ended without seeing the exit.
    ASSERT_TRUE(*exit) << c.name;
    EXPECT_TRUE((*exit)->success()) << c.name;
    EXPECT_NE(out.find("done\n"), std::string::npos) << c.name << ": " << out;
    // The command writes nothing to stderr, so the tail is empty without any wait.
    EXPECT_EQ(child->error_tail(0ms), "") << c.name;
    if (c.leave) child->leave_running();
    else child->end();

    const auto pids = logged_pids(log);
    ASSERT_EQ(pids.size(), 1u) << c.name;
    if (c.tree_stays) {
      EXPECT_TRUE(platform::process_alive(pids[0])) << c.name;
      // Ends the tree that was left on purpose, so the check below holds in all four cases and no
      // process outlives the test.
      platform::kill_left_trees();
    }
    EXPECT_TRUE(wait_gone(pids[0])) << c.name;
  }
}

}  // namespace
}  // namespace aruv
