#include "platform/process.h"

#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <set>
#include <thread>

#include "platform/environment_list.h"
#include "platform/posix/os_error.h"
#include "platform/posix/process_cgroup.h"
#include "platform/posix/process_guard.h"
#include "platform/posix/process_tree.h"
#include "platform/posix/unique_fd.h"
#include "platform/process_os.h"

extern char** environ;

namespace aruv::platform {
namespace {

// How long a kill waits for a tree's cgroup to empty (SIGKILLed processes end at once, unless
// stuck in the kernel).
constexpr std::chrono::milliseconds kCgroupKillWait(2000);
// A sanitizer's runtime must see every fork (it keeps locks and state of its own across it), so
// its builds fork and then move the child in.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kCloneIntoCgroup = false;
#else
constexpr bool kCloneIntoCgroup = true;
#endif
// Walks of a tree that still finds new members before the kill goes ahead anyway.
constexpr int kMaxWalkRounds = 100;
// Only where the kernel has no pidfd (before 5.3).
constexpr auto kWaitPollInterval = std::chrono::milliseconds(10);

// An eventfd that, once written, stays readable: every poll of the child's pipes wakes on it.
class FdAbandon : public PipeAbandon {
 public:
  FdAbandon() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  void abandon() override {
    abandoned_.store(true);
    uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
  }
  bool abandoned() const { return abandoned_.load(std::memory_order_relaxed); }
  // Waits until `fd` is ready for `events`; false once abandoned.
  bool wait(int fd, short events) {
    for (;;) {
      if (abandoned()) return false;
      pollfd fds[2] = {{fd, events, 0}, {wake_.get(), POLLIN, 0}};
      int n = ::poll(fds, wake_.get() >= 0 ? 2 : 1, -1);
      if (n < 0 && errno != EINTR) return false;
      if (fds[1].revents) return false;
      if (n > 0 && fds[0].revents) return true;
    }
  }

 private:
  UniqueFd wake_;
  std::atomic<bool> abandoned_{false};
};

// Our ends are non-blocking: a read or write that would wait polls the pipe and the wake
// descriptor instead, so it can be abandoned.
class PipeReader : public Reader {
 public:
  PipeReader(UniqueFd fd, std::shared_ptr<FdAbandon> abandon) : fd_(std::move(fd)), abandon_(std::move(abandon)) {}
  Result<size_t> read(char* buffer, size_t size) override {
    for (;;) {
      const bool abandoned = abandon_->abandoned();
      if (abandoned) {
        // What the pipe holds already is still read; a holder that keeps writing is cut off.
        if (read_since_abandon_ >= kReadAfterAbandon) return size_t{0};
        size = std::min(size, kReadAfterAbandon - read_since_abandon_);
      }
      ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) {
        if (abandoned) read_since_abandon_ += static_cast<size_t>(n);
        return static_cast<size_t>(n);
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return make_error(last_os_error_text());
      if (abandoned) return size_t{0};
      // Woken by the abandon: one more read takes what arrived meanwhile.
      if (!abandon_->wait(fd_.get(), POLLIN) && !abandon_->abandoned()) return size_t{0};
    }
  }

 private:
  UniqueFd fd_;
  std::shared_ptr<FdAbandon> abandon_;
  size_t read_since_abandon_ = 0;
};

class PipeWriter : public Writer {
 public:
  PipeWriter(UniqueFd fd, std::shared_ptr<FdAbandon> abandon) : fd_(std::move(fd)), abandon_(std::move(abandon)) {}
  Status write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (abandon_->abandoned()) return make_error("The pipe was abandoned");
      ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n >= 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return make_error(last_os_error_text());
      if (!abandon_->wait(fd_.get(), POLLOUT)) return make_error("The pipe was abandoned");
    }
    return {};
  }

 private:
  UniqueFd fd_;
  std::shared_ptr<FdAbandon> abandon_;
};

// Our ends stay here; the child's ends are at 3 or above so that placing them on 0-2 in the
// child never overwrites one another.
struct StdioPair {
  UniqueFd parent;
  UniqueFd child;
};

Result<StdioPair> make_stdio(StdioMode mode, bool child_reads) {
  StdioPair pair;
  if (mode == StdioMode::Null) {
    pair.child.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (pair.child.get() < 0) return make_error(last_os_error_text());
  } else {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return make_error(last_os_error_text());
    pair.parent.reset(child_reads ? fds[1] : fds[0]);
    pair.child.reset(child_reads ? fds[0] : fds[1]);
  }
  if (pair.child.get() < 3) {
    int raised = ::fcntl(pair.child.get(), F_DUPFD_CLOEXEC, 3);
    if (raised < 0) return make_error(last_os_error_text());
    pair.child.reset(raised);
  }
  return pair;
}

ExitStatus status_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return ExitStatus{ExitStatus::Kind::Exited, static_cast<uint32_t>(info.si_status)};
  return ExitStatus{ExitStatus::Kind::Signaled, static_cast<uint32_t>(info.si_status)};
}

ExitStatus status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return ExitStatus{ExitStatus::Kind::Exited, static_cast<uint32_t>(WEXITSTATUS(wait_status))};
  return ExitStatus{ExitStatus::Kind::Signaled, static_cast<uint32_t>(WTERMSIG(wait_status))};
}

void become_subreaper() {
  static std::once_flag once;
  // Orphans of a child's tree then come back to us instead of to init, so a tree kill still
  // finds the ones that left the child's session.
  std::call_once(once, [] { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); });
}

// Why the child could not start, sent over a close-on-exec pipe that exec closes.
struct ExecFailure {
  int error_number;
};

[[noreturn]] void report_failure(int report_fd) {
  ExecFailure failure{errno};
  ssize_t ignored = ::write(report_fd, &failure, sizeof failure);
  (void)ignored;
  ::_exit(127);
}

// In the forked child: only async-signal-safe calls until exec.
[[noreturn]] void run_child(pid_t parent, const int stdio[3], const char* working_dir, const char* program,
                            char* const* argv, char* const* envp, int report_fd, const int go[2]) {
  // Its own session, and so its own process group, that we can kill as a whole.
  ::setsid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  // The host may have died before the line above took effect.
  if (::getppid() != parent) ::_exit(127);
  // Nothing runs until the host's guard knows our group: a host killed right after the fork
  // must still take whatever this child starts with it.
  ::close(go[1]);
  char ready = 0;
  ssize_t got;
  while ((got = ::read(go[0], &ready, 1)) < 0 && errno == EINTR) {
  }
  if (got != 1) ::_exit(127);
  ::close(go[0]);
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &deflt, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int target = 0; target < 3; ++target) {
    if (::dup2(stdio[target], target) < 0) report_failure(report_fd);
  }
  if (working_dir && ::chdir(working_dir) != 0) report_failure(report_fd);
  // Descriptors some library opened without close-on-exec must not reach the child either.
  ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
  ::execve(program, argv, envp);
  report_failure(report_fd);
}

uint64_t next_tree_number() {
  static std::atomic<uint64_t> number{0};
  return ++number;
}

// The child's program, arguments and environment as exec takes them; the pointers point into
// the strings, so the whole is never copied.
struct ExecText {
  std::string program;
  std::vector<std::string> arg_text;
  std::vector<std::string> env_text;
  std::vector<char*> argv;
  std::vector<char*> envp;

  ExecText() = default;
  ExecText(const ExecText&) = delete;
  ExecText& operator=(const ExecText&) = delete;
};

// `marker` ("NAME=VALUE") goes last, so no change of the caller's can take it away.
Status build_exec_text(const ProcessSpec& launch, const std::string& marker, ExecText& text) {
  if (launch.program.find('\0') != std::string::npos) return make_error("The program path holds a NUL character");
  for (const auto& arg : launch.args) {
    if (arg.find('\0') != std::string::npos) return make_error("An argument holds a NUL character");
  }
  if (launch.working_dir.find('\0') != std::string::npos) return make_error("The working folder holds a NUL character");

  EnvironmentEntries<char> base;
  if (launch.replace_environment) {
    base.assign(launch.replace_environment->begin(), launch.replace_environment->end());
  } else {
    for (char** e = environ; *e; ++e) base.push_back(split_environment_entry(std::string_view(*e)));
  }
  std::vector<EnvironmentChange> edits = launch.env_changes;
  const size_t equals = marker.find('=');
  edits.push_back({marker.substr(0, equals), marker.substr(equals + 1)});
  auto env = apply_environment_edits(std::move(base), edits, false);
  ARUV_TRY(env);
  text.env_text.reserve(env->size());
  for (const auto& [name, value] : *env) text.env_text.push_back(name + "=" + value);
  for (auto& e : text.env_text) text.envp.push_back(e.data());
  text.envp.push_back(nullptr);
  text.program = launch.program;
  text.arg_text.push_back(launch.program);
  text.arg_text.insert(text.arg_text.end(), launch.args.begin(), launch.args.end());
  for (auto& a : text.arg_text) text.argv.push_back(a.data());
  text.argv.push_back(nullptr);
  return {};
}

struct ChildStdio {
  StdioPair in, out, err;
};

Result<ChildStdio> make_child_stdio(const ProcessSpec& launch) {
  auto in = make_stdio(launch.stdin_mode, true);
  ARUV_TRY(in);
  auto out = make_stdio(launch.stdout_mode, false);
  ARUV_TRY(out);
  auto err = make_stdio(launch.stderr_mode, false);
  ARUV_TRY(err);
  return ChildStdio{std::move(*in), std::move(*out), std::move(*err)};
}

// Our ends as the caller's pipes, non-blocking so every wait on them can be abandoned.
ChildPipes parent_pipes(ChildStdio& stdio) {
  ChildPipes pipes;
  auto abandon = std::make_shared<FdAbandon>();
  for (UniqueFd* end : {&stdio.in.parent, &stdio.out.parent, &stdio.err.parent}) {
    if (end->valid()) ::fcntl(end->get(), F_SETFL, ::fcntl(end->get(), F_GETFL) | O_NONBLOCK);
  }
  if (stdio.in.parent.valid()) pipes.stdin_pipe = std::make_unique<PipeWriter>(std::move(stdio.in.parent), abandon);
  if (stdio.out.parent.valid()) pipes.stdout_pipe = std::make_unique<PipeReader>(std::move(stdio.out.parent), abandon);
  if (stdio.err.parent.valid()) pipes.stderr_pipe = std::make_unique<PipeReader>(std::move(stdio.err.parent), abandon);
  pipes.abandon = std::move(abandon);
  return pipes;
}


}  // namespace

struct OsChild {
  pid_t pid = -1;
  std::string marker;  // "NAME=VALUE" in the child's environment, inherited by its descendants
  bool reaped = false;
  std::optional<TreeCgroup> cgroup;  // where the system lets us make one
};

void OsChildDelete::operator()(OsChild* child) const { delete child; }

namespace {

// The status when this call reaped the child.
std::optional<ExitStatus> reap(OsChild& child) {
  if (child.reaped) return std::nullopt;
  guard_forget(child.pid);
  int wait_status = 0;
  pid_t got;
  while ((got = ::waitpid(child.pid, &wait_status, 0)) < 0 && errno == EINTR) {
  }
  child.reaped = true;
  {
    std::lock_guard<std::mutex> guard(child_registry_lock());
    unregister_child(child.pid);
  }
  // Orphans of the tree that ended with it are reaped too; the others are made known to the guard.
  reap_adoptees();
  if (got == child.pid) return status_of(wait_status);
  return std::nullopt;
}

// Stops each process once and remembers it, so that its children are read in turn.
struct StopSet {
  std::set<pid_t> stopped;
  std::vector<pid_t> order;
  void add(pid_t pid) {
    if (pid <= 1 || pid == ::getpid() || !stopped.insert(pid).second) return;
    ::kill(pid, SIGSTOP);
    order.push_back(pid);
  }
  static void add_to(pid_t pid, void* context) { static_cast<StopSet*>(context)->add(pid); }
  // Every descendant of what is stopped, stopped in turn: a stopped process neither forks nor
  // exits, so every parent link holds while the tree is walked.
  void add_descendants() {
    // Read again until nothing new shows: a fork that was under way when its parent was read.
    for (int round = 0; round < kMaxWalkRounds; ++round) {
      const size_t before = order.size();
      for (size_t at = 0; at < order.size(); ++at) for_each_child(order[at], add_to, this);
      if (order.size() == before) break;
    }
  }
  void kill_all() const {
    for (pid_t pid : order) ::kill(pid, SIGKILL);
  }
};

// Whether an adoptee belongs to the tree being killed: one whose environment names another of
// our trees does not; one that kept the tree's marker does, and so does one that cleared its
// environment, which no longer says whose it is.
bool adoptee_of(pid_t pid, const std::string& needle) {
  if (environment_mark(pid, needle.data(), needle.size()) == 1) return true;
  const std::string& prefix = host_marker_prefix();
  return environment_mark(pid, prefix.data(), prefix.size()) != 1;
}

// Without a cgroup: the group, the tree's adoptees, every process with the tree's marker (the
// only look at the whole process table, for descendants that got away from us both ways), and
// all their descendants, stopped, then killed.
void kill_without_cgroup(OsChild& child) {
  // While the leader is unreaped, the group and session ids are still its own, whatever its state.
  if (!child.reaped) ::kill(-child.pid, SIGSTOP);
  StopSet set;
  if (!child.reaped) set.add(child.pid);
  const std::string needle = child.marker + '\0';
  {
    std::lock_guard<std::mutex> guard(child_registry_lock());
    for (pid_t pid : adoptees())
      if (adoptee_of(pid, needle)) set.add(pid);
  }
  for_each_marked_process(needle.data(), needle.size(), StopSet::add_to, &set);
  set.add_descendants();
  if (!child.reaped) ::kill(-child.pid, SIGKILL);
  set.kill_all();
}

std::optional<ExitStatus> kill_and_reap(OsChild& child) {
  if (child.cgroup) {
    // Everything of the tree, whatever it did to its session, group or environment.
    child.cgroup->kill(kCgroupKillWait);
    if (!child.reaped) ::kill(-child.pid, SIGKILL);
  } else {
    kill_without_cgroup(child);
  }
  return reap(child);
}

// A fork that starts the child in the cgroup `cgroup_dir` (when >= 0) where the kernel can
// (clone3, 5.7): moving it in afterwards waits for the kernel's cgroup lock, most of a
// millisecond. `in_cgroup` says whether it went in. As fork(), only async-signal-safe calls
// follow in the child.
pid_t fork_into(int cgroup_dir, bool& in_cgroup) {
  in_cgroup = false;
  if (cgroup_dir >= 0 && kCloneIntoCgroup) {
    clone_args args{};
    args.flags = CLONE_INTO_CGROUP;
    args.exit_signal = SIGCHLD;
    args.cgroup = static_cast<uint64_t>(cgroup_dir);
    long pid = ::syscall(SYS_clone3, &args, sizeof args);
    if (pid >= 0) {
      in_cgroup = true;
      return static_cast<pid_t>(pid);
    }
  }
  return ::fork();
}

// Forks the child, lets it run once the host's guard knows it, and reports why it could not
// start. The child's ends of `stdio` are closed here.
Result<OsChildPtr> fork_child(const ExecText& text, ChildStdio& stdio, const std::string& working_dir,
                              const std::string& marker) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return make_error(last_os_error_text());
  UniqueFd report_read(report[0]), report_write(report[1]);
  int go[2];
  if (::pipe2(go, O_CLOEXEC) != 0) return make_error(last_os_error_text());
  UniqueFd go_read(go[0]), go_write(go[1]);

  become_subreaper();
  guard_start();
  std::optional<TreeCgroup> cgroup = TreeCgroup::create();
  const int child_stdio[3] = {stdio.in.child.get(), stdio.out.child.get(), stdio.err.child.get()};
  const char* folder = working_dir.empty() ? nullptr : working_dir.c_str();
  pid_t parent = ::getpid();
  pid_t pid;
  bool in_cgroup = false;
  {
    // Registered before the orphan reaper can look, so only this handle ever reaps it.
    std::lock_guard<std::mutex> guard(child_registry_lock());
    pid = fork_into(cgroup ? cgroup->dir_fd() : -1, in_cgroup);
    if (pid == 0) {
      run_child(parent, child_stdio, folder, text.program.c_str(), text.argv.data(), text.envp.data(),
                report_write.get(), go);
    }
    if (pid < 0) return make_error(last_os_error_text());
    register_child(pid);
  }
  OsChildPtr child(new OsChild{pid, marker, false, std::nullopt});
  go_read.reset();
  // Before the child runs anything, so all it starts is in the cgroup too.
  if (cgroup && (in_cgroup ? (cgroup->adopted(), true) : cgroup->adopt(pid))) child->cgroup.emplace(std::move(*cgroup));
  cgroup.reset();
  guard_watch(pid);
  // Lets the child go on to exec (on any path: if the write fails, closing the pipe ends it).
  (void)!::write(go_write.get(), "g", 1);
  go_write.reset();
  report_write.reset();
  stdio.in.child.reset();
  stdio.out.child.reset();
  stdio.err.child.reset();

  ExecFailure failure{};
  ssize_t got;
  while ((got = ::read(report_read.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  if (got == sizeof failure) {
    ignore_result(kill_and_reap(*child), "the child never started: its status says nothing");
    return make_error(os_error_text(failure.error_number));
  }
  return child;
}

// The kernel says when the child ends (a pidfd): no waking up in steps meanwhile.
class PidfdEndWait : public EndWait {
 public:
  explicit PidfdEndWait(UniqueFd exited) : exited_(std::move(exited)) {}
  Result<bool> wait_until(std::chrono::steady_clock::time_point deadline) override {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{exited_.get(), POLLIN, 0};
    // Rounded up, so a wait never ends just before its deadline and spins.
    ::poll(&fd, 1, static_cast<int>(std::min<int64_t>(left.count() + 1, INT_MAX)));
    return true;
  }

 private:
  UniqueFd exited_;
};

// Only where the kernel has no pidfd (before 5.3).
class PollingEndWait : public EndWait {
 public:
  Result<bool> wait_until(std::chrono::steady_clock::time_point deadline) override {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kWaitPollInterval, deadline - now));
    return true;
  }
};

}  // namespace

Result<StartedChild> start_child(const ProcessSpec& launch) {
  const std::string marker = host_marker_prefix() + std::to_string(next_tree_number());
  ExecText text;
  ARUV_TRY(build_exec_text(launch, marker, text));
  auto stdio = make_child_stdio(launch);
  ARUV_TRY(stdio);
  StartedChild started;
  ARUV_ASSIGN_OR_RETURN(started.child, fork_child(text, *stdio, launch.working_dir, marker));
  started.pid = static_cast<uint32_t>(started.child->pid);
  started.pipes = parent_pipes(*stdio);
  return started;
}

Result<std::optional<ExitStatus>> peek_exit(OsChild& child) {
  siginfo_t info{};
  // WNOWAIT: the child stays unreaped, so its group id cannot be reused before the final kill.
  while (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return make_error(last_os_error_text());
  }
  if (info.si_pid == child.pid) return std::optional<ExitStatus>(status_of(info));
  return std::optional<ExitStatus>();
}

std::optional<ExitStatus> kill_child_tree(OsChild& child) { return kill_and_reap(child); }

// The marker still finds the rest of the tree.
void release_ended(OsChild& child) { ignore_result(reap(child), "its status was seen before"); }

// Without a cgroup nothing says so without reading every process; such a tree is not kept: the
// host's end finds what is left of it (kill_escaped_descendants), and so does the guard.
bool tree_alive(OsChild& child) {
  if (!child.reaped) return true;
  return child.cgroup && child.cgroup->populated();
}

void kill_escaped_descendants() {
  StopSet set;
  {
    std::lock_guard<std::mutex> guard(child_registry_lock());
    for (pid_t pid : adoptees()) set.add(pid);
  }
  const std::string& prefix = host_marker_prefix();
  for_each_marked_process(prefix.data(), prefix.size(), StopSet::add_to, &set);
  set.add_descendants();
  set.kill_all();
  reap_adoptees();
  remove_left_cgroups();
}

std::unique_ptr<EndWait> watch_for_end(OsChild& child) {
  UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0)));
  if (exited.valid()) return std::make_unique<PidfdEndWait>(std::move(exited));
  return std::make_unique<PollingEndWait>();
}

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }

bool process_alive(uint32_t pid) {
  if (pid == 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) {
    if (pid == 0 || errno != EPERM) return false;
  }
  // An ended process that nobody has reaped yet still answers kill().
  ProcEntry entry;
  if (!read_proc_entry(static_cast<pid_t>(pid), entry)) return false;
  return entry.state != 'Z' && entry.state != 'X';
}

}  // namespace aruv::platform
