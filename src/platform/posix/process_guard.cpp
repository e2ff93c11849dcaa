#include "platform/posix/process_guard.h"

#include "platform/posix/process_tree.h"
#include "platform/posix/unique_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <mutex>

namespace aruv::platform {
namespace {

constexpr int32_t kWatch = 1;
constexpr int32_t kForget = 0;
constexpr size_t kMaxGroups = 4096;

constexpr size_t kMaxMarked = 8192;
constexpr int kMaxMarkRounds = 100;

std::mutex g_lock;
// The host's tree marker prefix, copied before the fork: the guard allocates nothing.
char g_needle[128];
size_t g_needle_size = 0;

struct Marked {
  pid_t pids[kMaxMarked];
  size_t count = 0;
  bool added = false;
};

void stop_marked(pid_t pid, void* context) {
  auto* marked = static_cast<Marked*>(context);
  for (size_t i = 0; i < marked->count; ++i)
    if (marked->pids[i] == pid) return;
  ::kill(pid, SIGSTOP);
  if (marked->count < kMaxMarked) marked->pids[marked->count++] = pid;
  marked->added = true;
}
bool g_started = false;
int g_socket = -1;

// The guard is a fork of a threaded process: only async-signal-safe calls, no allocation.
// It also kills the trees left running after their turns: they carry the host's marker.
[[noreturn]] void run_guard(int fd) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // A terminal's Ctrl-C or a kill of the host's group must not end the guard before the host.
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2}) ::sigaction(sig, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::setsid();
  ::prctl(PR_SET_NAME, "aruv-guard", 0, 0, 0);

  // Keep only the socket (as descriptor 3), so no pipe of the host or its children stays open here.
  if (fd != 3) ::dup2(fd, 3);
  ::close(0);
  ::close(1);
  ::close(2);
  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd == 0) {
    ::dup2(0, 1);
    ::dup2(0, 2);
  }
  if (::syscall(SYS_close_range, 4u, ~0u, 0u) != 0) {
    for (int i = 4; i < 65536; ++i) ::close(i);
  }

  pid_t groups[kMaxGroups];
  size_t count = 0;
  for (;;) {
    int32_t record[2];
    ssize_t got = ::read(3, record, sizeof record);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the host is gone
    if (got != sizeof record || record[1] <= 1) continue;
    if (record[0] == kWatch) {
      if (count < kMaxGroups) groups[count++] = record[1];
    } else if (record[0] == kForget) {
      for (size_t i = 0; i < count; ++i) {
        if (groups[i] == record[1]) {
          groups[i] = groups[--count];
          break;
        }
      }
    }
  }
  // Every member of every tree of the host, escaped ones included, stopped first so none forks
  // away while the others are found.
  for (size_t i = 0; i < count; ++i) ::kill(-groups[i], SIGSTOP);
  static Marked marked;
  for (int round = 0; round < kMaxMarkRounds && g_needle_size > 0; ++round) {
    marked.added = false;
    for_each_marked_process(g_needle, g_needle_size, stop_marked, &marked);
    if (!marked.added) break;
  }
  for (size_t i = 0; i < count; ++i) ::kill(-groups[i], SIGKILL);
  for (size_t i = 0; i < marked.count; ++i) ::kill(marked.pids[i], SIGKILL);
  ::_exit(0);
}

// Lock held.
bool ensure_started() {
  if (g_started) return g_socket >= 0;
  g_started = true;
  const std::string& prefix = host_marker_prefix();
  if (prefix.size() < sizeof g_needle) {
    std::memcpy(g_needle, prefix.data(), prefix.size());
    g_needle_size = prefix.size();
  }
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return false;
  UniqueFd ours(sv[0]), guards(sv[1]);
  pid_t pid = ::fork();
  if (pid == 0) run_guard(guards.get());
  guards.reset();
  if (pid < 0) return false;
  // Open for the host's whole life: the guard acts when it closes.
  g_socket = ours.release();
  return true;
}

void send_record(int32_t op, pid_t group) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!ensure_started()) return;
  int32_t record[2] = {op, static_cast<int32_t>(group)};
  while (::send(g_socket, record, sizeof record, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

}  // namespace

void guard_watch(pid_t group) { send_record(kWatch, group); }

void guard_forget(pid_t group) { send_record(kForget, group); }

}  // namespace aruv::platform
