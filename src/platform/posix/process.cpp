#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <set>
#include <thread>

#include "platform/environment_list.h"
#include "platform/posix/fd_io.h"
#include "platform/posix/os_error.h"
#include "platform/posix/process_guard.h"
#include "platform/posix/process_tree.h"

extern char** environ;

namespace aruv::platform {
namespace {

// Walks of a tree that still finds new members (each walk stops the ones it finds, so they
// cannot start more) before the kill goes ahead anyway.
constexpr int kMaxWalkRounds = 100;
// Only where the kernel has no pidfd (before 5.3).
constexpr auto kWaitPollInterval = std::chrono::milliseconds(10);

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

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
  Fd wake_;
  std::atomic<bool> abandoned_{false};
};

// Our ends are non-blocking: a read or write that would wait polls the pipe and the wake
// descriptor instead, so it can be abandoned.
class PipeReader : public Reader {
 public:
  PipeReader(Fd fd, std::shared_ptr<FdAbandon> abandon) : fd_(std::move(fd)), abandon_(std::move(abandon)) {}
  Result<size_t> read(char* buffer, size_t size) override {
    for (;;) {
      if (abandon_->abandoned()) return size_t{0};
      ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return make_error(last_os_error_text());
      if (!abandon_->wait(fd_.get(), POLLIN)) return size_t{0};
    }
  }

 private:
  Fd fd_;
  std::shared_ptr<FdAbandon> abandon_;
};

class PipeWriter : public Writer {
 public:
  PipeWriter(Fd fd, std::shared_ptr<FdAbandon> abandon) : fd_(std::move(fd)), abandon_(std::move(abandon)) {}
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
  Fd fd_;
  std::shared_ptr<FdAbandon> abandon_;
};

// Our ends stay here; the child's ends are at 3 or above so that placing them on 0-2 in the
// child never overwrites one another.
struct StdioPair {
  Fd parent;
  Fd child;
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

void stop_marked(pid_t pid, void* context) {
  auto* stopped = static_cast<std::set<pid_t>*>(context);
  if (stopped->insert(pid).second) ::kill(pid, SIGSTOP);
}

uint64_t next_tree_number() {
  static std::atomic<uint64_t> number{0};
  return ++number;
}

}  // namespace

struct Process::State {
  pid_t pid = -1;
  std::string marker;  // "NAME=VALUE" in the child's environment, inherited by its descendants
  std::mutex lock;
  std::optional<ExitStatus> exit;
  bool reaped = false;
  bool killed = false;
  ChildPipes pipes;

  // Lock held.
  Result<std::optional<ExitStatus>> look() {
    if (exit) return exit;
    siginfo_t info{};
    // WNOWAIT: the child stays unreaped, so its group id cannot be reused before the final kill.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno != EINTR) return make_error(last_os_error_text());
    }
    if (info.si_pid == pid) exit = status_of(info);
    return exit;
  }

  // Lock held.
  void reap() {
    if (reaped) return;
    guard_forget(pid);
    int wait_status = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &wait_status, 0)) < 0 && errno == EINTR) {
    }
    if (!exit && got == pid) exit = status_of(wait_status);
    reaped = true;
    {
      std::lock_guard<std::mutex> guard(child_registry_lock());
      unregister_child(pid);
    }
    reap_orphans();
  }

  // Lock held.
  void kill_and_reap() {
    if (killed) return;
    killed = true;
    // Stopped before anything is killed: a stopped process neither forks nor exits, so every
    // parent link holds while the tree is walked, also to members that left the session.
    // While the leader is unreaped, the group and session ids are still its own, whatever its state.
    if (!reaped) ::kill(-pid, SIGSTOP);
    std::set<pid_t> stopped;
    const std::string needle = marker + '\0';
    for (int round = 0; round < kMaxWalkRounds; ++round) {
      const size_t before = stopped.size();
      // Descendants that left the session after their parent ended carry the marker.
      for_each_marked_process(needle.data(), needle.size(), stop_marked, &stopped);
      for (const auto& member : tree_members(read_process_table(), reaped ? -1 : pid, stopped)) {
        if (member.state == 'Z' || member.state == 'X' || !stopped.insert(member.pid).second) continue;
        ::kill(member.pid, SIGSTOP);
      }
      if (stopped.size() == before) break;
    }
    // A leftover that was inside exec during the walk showed no environment, hence no marker.
    for_each_marked_adoptee(needle.data(), needle.size(), stop_marked, &stopped);
    if (!reaped) ::kill(-pid, SIGKILL);
    for (pid_t member : stopped) ::kill(member, SIGKILL);
    reap();
  }

  // Whether anything of the tree still runs; lock held.
  bool tree_alive() {
    if (!reaped) return true;
    bool any = false;
    const std::string needle = marker + '\0';
    for_each_marked_process(needle.data(), needle.size(), [](pid_t, void* context) { *static_cast<bool*>(context) = true; },
                            &any);
    return any;
  }
};

namespace {

// Trees whose turns have ended normally, kept to be killed when the host ends.
std::mutex g_left_lock;
std::vector<Process>& left_trees() {
  static std::vector<Process> trees;
  return trees;
}

}  // namespace

Result<Process> Process::spawn(const ProcessSpec& launch) {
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
  std::vector<EnvironmentEdit<char>> edits;
  for (const auto& change : launch.env_changes) edits.push_back({change.name, change.value});
  // Last, so no change of the caller's can take it away.
  const std::string marker = host_marker_prefix() + std::to_string(next_tree_number());
  const size_t equals = marker.find('=');
  edits.push_back({marker.substr(0, equals), marker.substr(equals + 1)});
  auto env = apply_environment_edits(std::move(base), edits, false);
  ARUV_TRY(env);
  std::vector<std::string> env_text;
  env_text.reserve(env->size());
  for (const auto& [name, value] : *env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = launch.program;
  std::vector<std::string> arg_text;
  arg_text.push_back(launch.program);
  arg_text.insert(arg_text.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (auto& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  auto in = make_stdio(launch.stdin_mode, true);
  ARUV_TRY(in);
  auto out = make_stdio(launch.stdout_mode, false);
  ARUV_TRY(out);
  auto err = make_stdio(launch.stderr_mode, false);
  ARUV_TRY(err);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return make_error(last_os_error_text());
  Fd report_read(report[0]), report_write(report[1]);
  int go[2];
  if (::pipe2(go, O_CLOEXEC) != 0) return make_error(last_os_error_text());
  Fd go_read(go[0]), go_write(go[1]);

  become_subreaper();
  reap_orphans();
  const int stdio[3] = {in->child.get(), out->child.get(), err->child.get()};
  const char* working_dir = launch.working_dir.empty() ? nullptr : launch.working_dir.c_str();
  pid_t parent = ::getpid();
  pid_t pid;
  {
    // Registered before the orphan reaper can look, so only this handle ever reaps it.
    std::lock_guard<std::mutex> guard(child_registry_lock());
    pid = ::fork();
    if (pid == 0) {
      run_child(parent, stdio, working_dir, program.c_str(), argv.data(), envp.data(), report_write.get(), go);
    }
    if (pid < 0) return make_error(last_os_error_text());
    register_child(pid);
  }
  auto state = std::make_unique<State>();
  state->pid = pid;
  state->marker = marker;
  go_read.reset();
  guard_watch(pid);
  // Lets the child go on to exec (on any path: if the write fails, closing the pipe ends it).
  (void)!::write(go_write.get(), "g", 1);
  go_write.reset();
  report_write.reset();
  in->child.reset();
  out->child.reset();
  err->child.reset();

  ExecFailure failure{};
  ssize_t got;
  while ((got = ::read(report_read.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  if (got == sizeof failure) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->kill_and_reap();
    return make_error(os_error_text(failure.error_number));
  }

  auto abandon = std::make_shared<FdAbandon>();
  for (Fd* end : {&in->parent, &out->parent, &err->parent}) {
    if (end->get() >= 0) ::fcntl(end->get(), F_SETFL, ::fcntl(end->get(), F_GETFL) | O_NONBLOCK);
  }
  if (in->parent.get() >= 0) state->pipes.stdin_pipe = std::make_unique<PipeWriter>(std::move(in->parent), abandon);
  if (out->parent.get() >= 0) state->pipes.stdout_pipe = std::make_unique<PipeReader>(std::move(out->parent), abandon);
  if (err->parent.get() >= 0) state->pipes.stderr_pipe = std::make_unique<PipeReader>(std::move(err->parent), abandon);
  state->pipes.abandon = std::move(abandon);
  return Process(std::move(state));
}

Process::Process() = default;
Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    kill_tree();
    state_ = std::move(other.state_);
  }
  return *this;
}

Process::~Process() { kill_tree(); }

ChildPipes Process::take_pipes() {
  if (!state_) return {};
  std::lock_guard<std::mutex> guard(state_->lock);
  return std::move(state_->pipes);
}

uint32_t Process::pid() const { return state_ ? static_cast<uint32_t>(state_->pid) : 0; }

Result<std::optional<ExitStatus>> Process::try_wait() {
  if (!state_) return make_error("No process");
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->look();
}

Result<std::optional<ExitStatus>> Process::wait_for(std::chrono::milliseconds timeout) {
  if (!state_) return make_error("No process");
  auto deadline = std::chrono::steady_clock::now() + timeout;
  {
    // The kernel says when the child ends: no waking up in steps meanwhile.
    Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, state_->pid, 0)));
    if (exited.get() >= 0) {
      for (;;) {
        auto seen = try_wait();
        if (!seen || *seen) return seen;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return seen;
        pollfd fd{exited.get(), POLLIN, 0};
        // Rounded up, so a wait never ends just before its deadline and spins.
        ::poll(&fd, 1, static_cast<int>(std::min<int64_t>(left.count() + 1, INT_MAX)));
      }
    }
  }
  for (;;) {
    auto seen = try_wait();
    if (!seen || *seen) return seen;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return seen;
    // Not under the lock, so a kill from another thread goes ahead meanwhile.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kWaitPollInterval, deadline - now));
  }
}

void Process::kill_tree() {
  if (!state_) return;
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->kill_and_reap();
}

void Process::leave_running() {
  if (!state_) return;
  Process left(std::move(state_));
  {
    std::lock_guard<std::mutex> guard(left.state_->lock);
    // Reaped now (it has ended), so no zombie waits for the host's end; the marker still finds the rest.
    if (auto seen = left.state_->look(); seen && *seen) left.state_->reap();
  }
  std::vector<Process> ended;
  std::lock_guard<std::mutex> guard(g_left_lock);
  auto& trees = left_trees();
  // Trees that have ended on their own are forgotten, so the list does not grow with every turn.
  for (auto it = trees.begin(); it != trees.end();) {
    bool alive;
    {
      std::lock_guard<std::mutex> tree_guard(it->state_->lock);
      alive = it->state_->tree_alive();
      if (!alive) it->state_->killed = true;  // nothing left to kill
    }
    if (alive) {
      ++it;
    } else {
      ended.push_back(std::move(*it));
      it = trees.erase(it);
    }
  }
  trees.push_back(std::move(left));
}

void kill_left_trees() {
  std::vector<Process> trees;
  {
    std::lock_guard<std::mutex> guard(g_left_lock);
    trees.swap(left_trees());
  }
  for (auto& tree : trees) tree.kill_tree();
}

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }

bool process_alive(uint32_t pid) {
  if (pid == 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) {
    if (pid == 0 || errno != EPERM) return false;
  }
  // An ended process that nobody has reaped yet still answers kill().
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[512];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  ProcEntry entry;
  if (n <= 0 || !parse_proc_stat(std::string_view(buffer, static_cast<size_t>(n)), entry)) return false;
  return entry.state != 'Z' && entry.state != 'X';
}

}  // namespace aruv::platform
