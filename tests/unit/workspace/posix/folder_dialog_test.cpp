/*
 * Runs FolderDialogs against a shell script named zenity and checks which processes are left
 * afterwards. The script logs its own pid, then that of a sleeper in a separate session, which a
 * kill of the script's process group alone would miss. The fake must exist before show() is
 * called, since it changes PATH.
 */
#include "workspace/folder_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "support/env_scope.h"
#include "support/scratch_dir.h"
#include "support/test_child.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A zenity, alone on PATH, that logs its pid and that of a sleeper it starts in a session of its
// own, then runs `rest`.
class FakeZenity {
 public:
  explicit FakeZenity(const std::string& rest) {
    fs::create_directories(scratch.dir() / "bin");
    const fs::path program = scratch.dir() / "bin" / "zenity";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is run. Both pids are logged before `rest` starts.
    std::ofstream(program) << "#!/bin/sh\necho $$ >> '" << log << "'\n( setsid sleep 600 & echo $! >> '" << log
                           << "' )\n" << rest << "\n";
    fs::permissions(program, fs::perms::owner_all);
    env.set("PATH", scratch.path("bin") + ":/usr/bin:/bin");
  }
  std::vector<uint32_t> pids() const { return test_support::logged_pids(log); }
  std::vector<uint32_t> wait_pids() const {
    // Gives up after about 10 seconds and returns what is there, so callers check the count.
    for (int i = 0; i < 1000 && pids().size() < 2; ++i) std::this_thread::sleep_for(10ms);
    return pids();
  }

  // Must stay ahead of log, whose initializer uses it.
  test_support::ScratchDir scratch{"aruv-folder-dialog"};
  std::string log = scratch.path("pids");
  EnvScope env;
};

TEST(FolderDialogProgram, WhatTheDialogLeftGoesWhenItsRequestEnds) {
  FakeZenity zenity("exit 1");
  FolderDialogs dialogs;
  auto shown = dialogs.show();
  EXPECT_EQ(shown.kind, platform::FolderChoice::Kind::Cancelled) << shown.error.message;
  const auto pids = zenity.pids();
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(test_support::wait_gone(pids[1])) << "the grandchild outlived the request";
}

TEST(FolderDialogProgram, ClosingEndsAnOpenDialogWithItsTreeAndRefusesLaterOnes) {
  // With exec the sleep takes over the shell's pid, so the first logged pid is the open dialog.
  FakeZenity zenity("exec sleep 600");
  FolderDialogs dialogs;
  auto shown = std::async(std::launch::async, [&] { return dialogs.show(); });
  const auto pids = zenity.wait_pids();
  ASSERT_EQ(pids.size(), 2u);
  dialogs.close_all();
  ASSERT_EQ(shown.wait_for(10s), std::future_status::ready);
  auto closed = shown.get();
  ASSERT_EQ(closed.kind, platform::FolderChoice::Kind::Failed);
  EXPECT_EQ(closed.error.message, "The folder dialog failed: signal 9");
  for (uint32_t pid : pids) EXPECT_TRUE(test_support::wait_gone(pid)) << pid;
  // A dialog asked for after the close never starts: it would outlive the host's shutdown.
  auto later = dialogs.show();
  ASSERT_EQ(later.kind, platform::FolderChoice::Kind::Failed);
  EXPECT_EQ(later.error.message, "Aruv Browser is shutting down.");
  // The log is only appended to, so another start would have added pids.
  EXPECT_EQ(zenity.pids().size(), 2u);
}

}  // namespace
}  // namespace aruv
