#include "platform/posix/process_guard.h"

#include "platform/posix/process_cgroup.h"
#include "platform/posix/process_tree.h"
#include "platform/posix/unique_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

namespace aruv::platform {
namespace {

enum Op : int32_t { kForgetGroup, kWatchGroup, kWatchAdoptee, kForgetAdoptee, kWatchCgroup, kForgetCgroup };

constexpr size_t kNameSize = 48;
struct Record {
  int32_t op;
  int32_t pid;
  char name[kNameSize];
};

constexpr size_t kMaxGroups = 4096;
constexpr size_t kMaxAdoptees = 4096;
constexpr size_t kMaxCgroups = 1024;
constexpr size_t kMaxStopped = 8192;
constexpr int kMaxStopRounds = 100;
// How long the guard waits for the killed cgroups to empty before removing their folders.
constexpr int kCgroupWaitMs = 2000;
// The guard's descriptors: the socket, and the folder of tree cgroups.
constexpr int kSocketFd = 3;
constexpr int kBaseFd = 4;
constexpr int kFirstCgroupFd = 5;

std::mutex g_lock;
// The host's tree marker prefix, copied before the fork: the guard allocates nothing.
char g_needle[128];
size_t g_needle_size = 0;
bool g_started = false;
int g_socket = -1;

struct Stopped {
  pid_t pids[kMaxStopped];
  size_t count = 0;
  bool added = false;
};

void stop(pid_t pid, void* context) {
  auto* stopped = static_cast<Stopped*>(context);
  if (pid <= 1) return;
  for (size_t i = 0; i < stopped->count; ++i)
    if (stopped->pids[i] == pid) return;
  ::kill(pid, SIGSTOP);
  if (stopped->count < kMaxStopped) stopped->pids[stopped->count++] = pid;
  stopped->added = true;
}

struct GuardState {
  pid_t groups[kMaxGroups];
  size_t group_count = 0;
  pid_t adoptees[kMaxAdoptees];
  size_t adoptee_count = 0;
  int cgroup_fds[kMaxCgroups];
  char cgroup_names[kMaxCgroups][kNameSize];
  size_t cgroup_count = 0;
};

bool remove_pid(pid_t* pids, size_t& count, pid_t pid) {
  for (size_t i = 0; i < count; ++i) {
    if (pids[i] == pid) {
      pids[i] = pids[--count];
      return true;
    }
  }
  return false;
}

long now_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// One record, and the descriptor that comes with a cgroup's.
bool receive(Record& record, int& fd) {
  fd = -1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  iovec io{&record, sizeof record};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  for (;;) {
    ssize_t got = ::recvmsg(kSocketFd, &message, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // the host is gone
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    }
    if (got != sizeof record) record.op = -1;
    record.name[kNameSize - 1] = '\0';
    return true;
  }
}

void apply(GuardState& state, const Record& record, int fd) {
  switch (record.op) {
    case kWatchGroup:
      if (record.pid > 1 && state.group_count < kMaxGroups) state.groups[state.group_count++] = record.pid;
      break;
    case kForgetGroup:
      remove_pid(state.groups, state.group_count, record.pid);
      break;
    case kWatchAdoptee:
      if (record.pid > 1 && state.adoptee_count < kMaxAdoptees) state.adoptees[state.adoptee_count++] = record.pid;
      break;
    case kForgetAdoptee:
      remove_pid(state.adoptees, state.adoptee_count, record.pid);
      break;
    case kWatchCgroup:
      if (fd >= 0 && state.cgroup_count < kMaxCgroups) {
        state.cgroup_fds[state.cgroup_count] = fd;
        std::memcpy(state.cgroup_names[state.cgroup_count], record.name, kNameSize);
        ++state.cgroup_count;
        fd = -1;
      }
      break;
    case kForgetCgroup:
      for (size_t i = 0; i < state.cgroup_count; ++i) {
        if (std::strncmp(state.cgroup_names[i], record.name, kNameSize) == 0) {
          ::close(state.cgroup_fds[i]);
          --state.cgroup_count;
          state.cgroup_fds[i] = state.cgroup_fds[state.cgroup_count];
          std::memcpy(state.cgroup_names[i], state.cgroup_names[state.cgroup_count], kNameSize);
          break;
        }
      }
      break;
    default:
      break;
  }
  if (fd >= 0) ::close(fd);
}

// Everything the host started, once it has gone.
[[noreturn]] void end_everything(GuardState& state) {
  // A cgroup is killed whole at once, whatever its members do meanwhile.
  for (size_t i = 0; i < state.cgroup_count; ++i) kill_cgroup_at(state.cgroup_fds[i], 0);
  // The rest stopped first, so none forks away while the others are found: the groups, the
  // adoptees the host saw, every process with the host's marker, and all their descendants.
  static Stopped stopped;
  for (size_t i = 0; i < state.group_count; ++i) ::kill(-state.groups[i], SIGSTOP);
  for (size_t i = 0; i < state.adoptee_count; ++i) stop(state.adoptees[i], &stopped);
  for (int round = 0; round < kMaxStopRounds; ++round) {
    stopped.added = false;
    if (g_needle_size > 0) for_each_marked_process(g_needle, g_needle_size, stop, &stopped);
    for (size_t i = 0; i < stopped.count; ++i) for_each_child(stopped.pids[i], stop, &stopped);
    if (!stopped.added) break;
  }
  for (size_t i = 0; i < state.group_count; ++i) ::kill(-state.groups[i], SIGKILL);
  for (size_t i = 0; i < stopped.count; ++i) ::kill(stopped.pids[i], SIGKILL);
  // The emptied cgroups' folders go too.
  const long deadline = now_ms() + kCgroupWaitMs;
  for (size_t i = 0; i < state.cgroup_count; ++i) {
    const long left = deadline - now_ms();
    kill_cgroup_at(state.cgroup_fds[i], left > 0 ? static_cast<int>(left) : 0);
    ::unlinkat(kBaseFd, state.cgroup_names[i], AT_REMOVEDIR);
  }
  ::_exit(0);
}

// The guard is a fork of a threaded process: only async-signal-safe calls, no allocation.
[[noreturn]] void run_guard(int fd, int base) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // A terminal's Ctrl-C or a kill of the host's group must not end the guard before the host.
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2}) ::sigaction(sig, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::setsid();
  ::prctl(PR_SET_NAME, "aruv-guard", 0, 0, 0);

  // Keep only the socket and the cgroups' folder, so no pipe of the host or its children stays
  // open here.
  int moved_socket = ::fcntl(fd, F_DUPFD, 64);
  int moved_base = base >= 0 ? ::fcntl(base, F_DUPFD, 64) : -1;
  ::dup2(moved_socket, kSocketFd);
  if (moved_base >= 0) ::dup2(moved_base, kBaseFd);
  else ::close(kBaseFd);
  ::close(0);
  ::close(1);
  ::close(2);
  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd == 0) {
    ::dup2(0, 1);
    ::dup2(0, 2);
  }
  if (::syscall(SYS_close_range, static_cast<unsigned>(kFirstCgroupFd), ~0u, 0u) != 0) {
    for (int i = kFirstCgroupFd; i < 65536; ++i) ::close(i);
  }

  static GuardState state;
  Record record;
  int received;
  while (receive(record, received)) apply(state, record, received);
  end_everything(state);
}

void send_record(int32_t op, pid_t pid, const char* name = nullptr, int fd = -1) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_socket < 0) return;
  Record record{op, static_cast<int32_t>(pid), {}};
  if (name) std::strncpy(record.name, name, kNameSize - 1);
  iovec io{&record, sizeof record};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  while (::sendmsg(g_socket, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

}  // namespace

void guard_start() {
  // The registry's lock first, as everywhere: the guard is a child that is no adoptee.
  std::lock_guard<std::mutex> registry(child_registry_lock());
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_started) return;
  g_started = true;
  const std::string& prefix = host_marker_prefix();
  if (prefix.size() < sizeof g_needle) {
    std::memcpy(g_needle, prefix.data(), prefix.size());
    g_needle_size = prefix.size();
  }
  const int base = tree_cgroup_base_fd();
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return;
  UniqueFd ours(sv[0]), guards(sv[1]);
  pid_t pid = ::fork();
  if (pid == 0) run_guard(guards.get(), base);
  guards.reset();
  if (pid < 0) return;
  set_guard_pid(pid);
  // Open for the host's whole life: the guard acts when it closes.
  g_socket = ours.release();
}

void guard_watch(pid_t group) { send_record(kWatchGroup, group); }
void guard_forget(pid_t group) { send_record(kForgetGroup, group); }
void guard_watch_adoptee(pid_t pid) { send_record(kWatchAdoptee, pid); }
void guard_forget_adoptee(pid_t pid) { send_record(kForgetAdoptee, pid); }
void guard_watch_cgroup(int dir, const char* name) { send_record(kWatchCgroup, 0, name, dir); }
void guard_forget_cgroup(const char* name) { send_record(kForgetCgroup, 0, name); }

}  // namespace aruv::platform
