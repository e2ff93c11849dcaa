#pragma once
// Process trees on Linux, found from what this process owns: its own children (read from
// /proc/self/task/*/children, never the whole process table), their children in turn, and the
// orphans of our trees that come back to us as a child subreaper (our adoptees). The random
// marker in every tree's environment is only the fallback for descendants that got away from
// both, read from the environments of every process at a tree's kill where no cgroup holds it.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace aruv::platform {

// Each number in a list of decimal numbers separated by anything else ("pid pid pid ", a
// cgroup's "pid\npid\n"), read from `fd` to its end; a number may span two reads. Allocates
// nothing, so the process guard may use it too.
template <class Found>
void for_each_listed_number(int fd, Found&& found) {
  char buffer[1024];
  long value = 0;
  bool in_number = false;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] >= '0' && buffer[i] <= '9') {
        value = value * 10 + (buffer[i] - '0');
        in_number = true;
      } else if (in_number) {
        found(value);
        value = 0;
        in_number = false;
      }
    }
  }
  if (in_number) found(value);
}

struct ProcEntry {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgid = 0;
  pid_t sid = 0;
  char state = '?';
};

// The fields of a /proc/<pid>/stat line; false when it cannot be read as one.
bool parse_proc_stat(std::string_view line, ProcEntry& out);
// One process's /proc/<pid>/stat; false when it is gone or unreadable.
bool read_proc_entry(pid_t pid, ProcEntry& out);

// Calls `found` with every child of `pid` (0: of this process), whichever of its threads
// started or adopted it. Allocates nothing and calls only async-signal-safe functions, so the
// guard process may use it.
void for_each_child(pid_t pid, void (*found)(pid_t child, void* context), void* context);

// The name of the environment variable that marks every member of a tree we started.
inline constexpr char kTreeMarkerName[] = "ARUV_BROWSER_TREE";

// "ARUV_BROWSER_TREE=<random text of this host>-": the start of every tree marker of this host.
const std::string& host_marker_prefix();

// 1 when pid's environment holds `needle` (the bytes of one entry, or the start of one), 0 when
// it does not, -1 when it shows none (unreadable, or a process inside exec). Allocates nothing.
int environment_mark(pid_t pid, const char* needle, size_t needle_size);

// Calls `found` with every process (not this one) whose environment holds `needle`. Reads the
// whole process table: only for kills, never on a turn's way. Allocates nothing and calls only
// async-signal-safe functions, so the guard process may use it.
void for_each_marked_process(const char* needle, size_t needle_size, void (*found)(pid_t pid, void* context),
                             void* context);

// Children that a live handle will reap itself. Hold the lock from before a fork until the new
// child is registered, and while our children are read or reaped.
std::mutex& child_registry_lock();
void register_child(pid_t pid);    // lock held
void unregister_child(pid_t pid);  // lock held
// Our guard process: a child, not part of any tree.
void set_guard_pid(pid_t pid);     // lock held

// Our children that no handle owns and that are not the guard: orphans of our trees (lock held).
std::vector<pid_t> adoptees();

// Reaps the adoptees that have ended, and tells the guard of those it does not know yet, so a
// killed host's guard reaches them too.
void reap_adoptees();

}  // namespace aruv::platform
