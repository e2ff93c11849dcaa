#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/process_cgroup.h"
#include "platform/posix/process_tree.h"
#include "support/test_child.h"

namespace aruv::platform {
namespace {

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> found;
  for_each_child(pid, [](pid_t child, void* context) { static_cast<std::vector<pid_t>*>(context)->push_back(child); },
                 &found);
  return found;
}

bool contains(const std::vector<pid_t>& pids, pid_t pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }

// A child that sleeps until killed, forked from the calling thread.
pid_t sleeper() {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::pause();
    ::_exit(0);
  }
  return pid;
}

void end(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

TEST(ProcStat, FieldsAfterACommandNameWithSpacesAndParentheses) {
  ProcEntry e;
  ASSERT_TRUE(parse_proc_stat("42 (a (b) c) S 7 42 40 0 -1", e));
  EXPECT_EQ(e.pid, 42);
  EXPECT_EQ(e.state, 'S');
  EXPECT_EQ(e.ppid, 7);
  EXPECT_EQ(e.pgid, 42);
  EXPECT_EQ(e.sid, 40);
  for (const char* bad : {"", "x (y) S 1 2 3", "42 (y)", "42 (y) S 1 2"}) EXPECT_FALSE(parse_proc_stat(bad, e)) << bad;
  ASSERT_TRUE(read_proc_entry(::getpid(), e));
  EXPECT_EQ(e.pid, ::getpid());
  EXPECT_EQ(e.ppid, ::getppid());
}

// Our children are read from our own threads' lists, whichever thread forked them; a
// grandchild is its parent's child, not ours.
TEST(ProcessTree, OurChildrenFromEveryThreadAndNoneOfTheirs) {
  pid_t from_main = sleeper();
  pid_t from_thread = 0;
  std::thread([&] { from_thread = sleeper(); }).join();
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t parent = ::fork();
  if (parent == 0) {
    pid_t grandchild = sleeper();
    (void)!::write(report[1], &grandchild, sizeof grandchild);
    ::pause();
    ::_exit(0);
  }
  pid_t grandchild = 0;
  ASSERT_EQ(::read(report[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
  ::close(report[0]);
  ::close(report[1]);

  const auto ours = children_of(0);
  EXPECT_TRUE(contains(ours, from_main));
  EXPECT_TRUE(contains(ours, from_thread));
  EXPECT_TRUE(contains(ours, parent));
  EXPECT_FALSE(contains(ours, grandchild));
  EXPECT_EQ(children_of(parent), std::vector<pid_t>{grandchild});
  ::kill(grandchild, SIGKILL);
  for (pid_t pid : {from_main, from_thread, parent}) end(pid);
}

// An orphan of a tree comes back to us as a subreaper: it is an adoptee until it has ended and
// been reaped; a registered child is not one.
TEST(ProcessTree, OrphansComeBackAsAdopteesAndAreReaped) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t parent = ::fork();
  if (parent == 0) {
    pid_t orphan = ::fork();
    if (orphan == 0) {
      ::setsid();
      ::pause();
      ::_exit(0);
    }
    (void)!::write(report[1], &orphan, sizeof orphan);
    ::_exit(0);
  }
  pid_t orphan = 0;
  ASSERT_EQ(::read(report[0], &orphan, sizeof orphan), static_cast<ssize_t>(sizeof orphan));
  ::close(report[0]);
  ::close(report[1]);
  {
    std::lock_guard<std::mutex> guard(child_registry_lock());
    register_child(parent);
  }
  ::waitpid(parent, nullptr, 0);
  {
    std::lock_guard<std::mutex> guard(child_registry_lock());
    unregister_child(parent);
  }
  auto adopted = [&] {
    std::lock_guard<std::mutex> guard(child_registry_lock());
    return contains(adoptees(), orphan);
  };
  ASSERT_TRUE(eventually(adopted));
  {
    std::lock_guard<std::mutex> guard(child_registry_lock());
    register_child(orphan);
    EXPECT_FALSE(contains(adoptees(), orphan)) << "a registered child is its handle's";
    unregister_child(orphan);
  }
  // Alive: reaping leaves it be.
  reap_adoptees();
  EXPECT_EQ(::kill(orphan, 0), 0);
  ::kill(orphan, SIGKILL);
  // Once it has ended (all its threads: a sanitizer's may outlive the main one a moment).
  EXPECT_TRUE(eventually([&] {
    reap_adoptees();
    return !adopted();
  }));
  EXPECT_EQ(::waitpid(orphan, nullptr, WNOHANG), -1) << "reaped already";
}

// The test child, sleeping, with `entry` as its whole environment.
pid_t sleeping_child_with(const std::string& entry) {
  const std::string program = test_support::test_child();
  pid_t pid = ::fork();
  if (pid == 0) {
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("sleep"), const_cast<char*>("600000"), nullptr};
    char* envp[] = {const_cast<char*>(entry.c_str()), nullptr};
    ::execve(program.c_str(), argv, envp);
    ::_exit(127);
  }
  return pid;
}

TEST(ProcessTree, TheMarkerIsFoundInAnEnvironmentAndOnlyThere) {
  const std::string marker = host_marker_prefix() + "test";
  pid_t marked = sleeping_child_with(marker);
  pid_t unmarked = sleeping_child_with("OTHER=1");
  const std::string needle = marker + '\0';
  ASSERT_TRUE(eventually([&] { return environment_mark(marked, needle.data(), needle.size()) == 1; }));
  ASSERT_TRUE(eventually([&] { return environment_mark(unmarked, needle.data(), needle.size()) == 0; }));
  std::vector<pid_t> found;
  for_each_marked_process(needle.data(), needle.size(),
                          [](pid_t pid, void* context) { static_cast<std::vector<pid_t>*>(context)->push_back(pid); },
                          &found);
  EXPECT_EQ(found, std::vector<pid_t>{marked});
  end(marked);
  end(unmarked);
}

// Where this machine lets us make cgroups: a process moved into a tree's cgroup is killed with
// it, whatever it does; the emptied folder is used again by the next tree, and removed at the
// host's end.
TEST(TreeCgroup, HoldsWhatIsMovedInAndKillsItWhole) {
  auto cgroup = TreeCgroup::create();
  if (!cgroup) GTEST_SKIP() << "no cgroup of our own to make trees in here";
  EXPECT_FALSE(cgroup->populated());
  pid_t child = sleeper();
  ASSERT_TRUE(cgroup->adopt(child));
  EXPECT_TRUE(cgroup->populated());
  cgroup->kill(std::chrono::milliseconds(2000));
  EXPECT_FALSE(cgroup->populated());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const std::string name = cgroup->name();
  cgroup.reset();
  auto next = TreeCgroup::create();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->name(), name);
  EXPECT_FALSE(next->populated());
  pid_t second = sleeper();
  ASSERT_TRUE(next->adopt(second));
  EXPECT_TRUE(next->populated());
  next->kill(std::chrono::milliseconds(2000));
  end(second);
  next.reset();
  EXPECT_EQ(::faccessat(tree_cgroup_base_fd(), name.c_str(), F_OK, 0), 0) << "kept for the next tree";
  remove_left_cgroups();
  EXPECT_NE(::faccessat(tree_cgroup_base_fd(), name.c_str(), F_OK, 0), 0) << name << " was left";
}

}  // namespace
}  // namespace aruv::platform
