/*
 * Finds processes through /proc, by parent or by a marker in their environment, and keeps the
 * record of which children already have an owner. The folder walk and path building use stack
 * buffers and raw system calls, because the guard process runs them too after a fork. adoptees()
 * lists this process's children and drops the registered ones and the guard; reap_adoptees() then
 * collects those that ended and reports the others to the guard. The two pid sets and the guard's
 * pid carry no lock of their own and rely on child_registry_lock().
 */
#include "platform/posix/process_tree.h"

#include "platform/posix/process_guard.h"
#include "platform/posix/unique_fd.h"
#include "platform/random.h"
#include "util/text.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace aruv::platform {
namespace {

// Children whose handle waits for them itself (lock held). adoptees() leaves them out, since
// reaping one here would take the exit status from its handle.
std::set<pid_t>& registered() {
  static std::set<pid_t> children;
  return children;
}

// Adoptees the guard has been told of (lock held).
std::set<pid_t>& told() {
  static std::set<pid_t> pids;
  return pids;
}

// Zero until set_guard_pid() runs, which matches no child.
pid_t g_guard_pid = 0;

// Skips spaces, reads one number and moves `rest` past it, so calls can be chained field by field.
// False when no number follows or it does not fit pid_t.
bool next_number(std::string_view& rest, pid_t& out) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out);
  if (ec != std::errc()) return false;
  rest.remove_prefix(static_cast<size_t>(end - rest.data()));
  return true;
}

// Path building without allocation: "/proc/" + number + rest.
struct ProcPath {
  // One byte is always kept for the terminator; a longer path is cut, not overrun.
  char text[96];
  size_t length = 0;
  void add(const char* part) {
    for (; *part && length < sizeof text - 1; ++part) text[length++] = *part;
    text[length] = '\0';
  }
  // Digits come out last first, so 407 is stored as 7, 0, 4 and copied backwards. The do loop
  // makes 0 yield one digit.
  void add_number(long value) {
    char digits[24];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && n < sizeof digits);
    while (n > 0 && length < sizeof text - 1) text[length++] = digits[--n];
    text[length] = '\0';
  }
  explicit ProcPath(pid_t pid) {
    add("/proc/");
    if (pid == 0) add("self");
    else add_number(pid);
  }
};

// The layout in which getdents64 writes its records. `name` is only the start of a zero-terminated
// name that runs on past the struct, and `size` is the step to the next record.
struct DirEntry {
  uint64_t inode;
  int64_t offset;
  unsigned short size;
  unsigned char type;
  char name[1];
};

// Calls `each` with every all-digit name in the folder; allocation-free.
template <typename Each>
void for_each_number_in(const char* folder, Each each) {
  UniqueFd dir(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return;
  alignas(8) char entries[4096];
  for (;;) {
    // Called directly because opendir() allocates, which is not allowed in a process forked from a
    // threaded one.
    long got = ::syscall(SYS_getdents64, dir.get(), entries, sizeof entries);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* e = reinterpret_cast<const DirEntry*>(entries + at);
      at += e->size;
      const char* c = e->name;
      if (*c < '1' || *c > '9') continue;
      long value = 0;
      for (; *c >= '0' && *c <= '9'; ++c) value = value * 10 + (*c - '0');
      // A name like "12ab" stops the loop at 'a' and is passed over.
      if (*c == '\0') each(e->name, value);
    }
  }
}

}  // namespace

bool parse_proc_stat(std::string_view line, ProcEntry& out) {
  // "pid (comm) state ppid pgrp session ...": comm may hold spaces and parentheses.
  pid_t pid = 0;
  std::string_view head = line;
  if (!next_number(head, pid)) return false;
  // Searched from the right because the name may hold ')' itself: in "42 (a) b) S 1 42 42" the
  // last one ends the name, and two characters further stands the state S.
  size_t close = line.rfind(')');
  if (close == std::string_view::npos || close + 2 >= line.size()) return false;
  std::string_view rest = line.substr(close + 2);
  ProcEntry e;
  e.pid = pid;
  e.state = rest.front();
  rest.remove_prefix(1);
  if (!next_number(rest, e.ppid) || !next_number(rest, e.pgid) || !next_number(rest, e.sid)) return false;
  // Written only once every field has parsed, so a failed call leaves the caller's entry as it
  // was.
  out = e;
  return true;
}

bool read_proc_entry(pid_t pid, ProcEntry& out) {
  ProcPath path(pid);
  path.add("/stat");
  UniqueFd fd(::open(path.text, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  // The command name is at most 64 bytes; the fields we read come soon after it.
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fd.get(), buffer, sizeof buffer)) < 0 && errno == EINTR) {
  }
  return n > 0 && parse_proc_stat(std::string_view(buffer, static_cast<size_t>(n)), out);
}

namespace {

// Whether the kernel keeps children lists (CONFIG_PROC_CHILDREN): -1 until first asked. A plain
// int, no guarded static: the guard process asks too, forked at any moment.
int g_children_lists = -1;

bool kernel_lists_children() {
  if (g_children_lists < 0) {
    ProcPath path(0);
    path.add("/task/");
    path.add_number(static_cast<long>(::syscall(SYS_gettid)));
    path.add("/children");
    // Probes this thread's own list, which exists whenever the kernel offers them. Two threads
    // asking at once would store the same answer.
    g_children_lists = ::access(path.text, R_OK) == 0 ? 1 : 0;
  }
  return g_children_lists == 1;
}

}  // namespace

void for_each_child(pid_t pid, void (*found)(pid_t child, void* context), void* context) {
  if (!kernel_lists_children()) {
    // The process table says whose child each is.
    const pid_t parent = pid == 0 ? ::getpid() : pid;
    // A process that ends between the listing and the read fails read_proc_entry() and is skipped.
    for_each_number_in("/proc", [&](const char*, long value) {
      ProcEntry e;
      if (read_proc_entry(static_cast<pid_t>(value), e) && e.ppid == parent) found(e.pid, context);
    });
    return;
  }
  // The kernel keeps one list per thread, holding the children of that thread alone, so every
  // thread's list is read.
  ProcPath tasks(pid);
  tasks.add("/task");
  for_each_number_in(tasks.text, [&](const char* tid, long) {
    ProcPath path(pid);
    path.add("/task/");
    path.add(tid);
    path.add("/children");
    UniqueFd fd(::open(path.text, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return;
    for_each_listed_number(fd.get(), [&](long value) { found(static_cast<pid_t>(value), context); });
  });
}

// Built once, on the first call, so all trees of this process share one prefix.
const std::string& host_marker_prefix() {
  static const std::string prefix = [] {
    unsigned char bytes[12] = {};
    ignore_error(fill_random(bytes, sizeof bytes), "zeros still mark our trees; only telling two hosts apart is lost");
    return std::string(kTreeMarkerName) + "=" + hex_encode(bytes, sizeof bytes) + "-";
  }();
  return prefix;
}

int environment_mark(pid_t pid, const char* needle, size_t needle_size) {
  // The upper limit matches the 256 spare bytes of the buffer below.
  if (needle_size == 0 || needle_size > 256) return -1;
  ProcPath path(pid);
  path.add("/environ");
  UniqueFd fd(::open(path.text, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return -1;
  // A match may span two reads: the last needle_size - 1 bytes are kept in front.
  char buffer[4096 + 256];
  size_t kept = 0;
  size_t total = 0;
  bool marked = false;
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer + kept, 4096);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<size_t>(n);
    size_t filled = kept + static_cast<size_t>(n);
    for (size_t i = 0; i + needle_size <= filled && !marked; ++i) {
      if (buffer[i] == needle[0] && std::memcmp(buffer + i, needle, needle_size) == 0) marked = true;
    }
    if (marked) break;
    // For a needle of 20 bytes the last 19 stay: enough to complete a split match, too few to hold
    // a whole one already searched for.
    kept = std::min(filled, needle_size - 1);
    std::memmove(buffer, buffer + filled - kept, kept);
  }
  if (marked) return 1;
  // Nothing read at all means the environment is not to be seen, which differs from one read
  // without a match.
  return total == 0 ? -1 : 0;
}

void for_each_marked_process(const char* needle, size_t needle_size, void (*found)(pid_t pid, void* context),
                             void* context) {
  const pid_t self = ::getpid();
  for_each_number_in("/proc", [&](const char*, long value) {
    const auto pid = static_cast<pid_t>(value);
    if (pid != self && environment_mark(pid, needle, needle_size) == 1) found(pid, context);
  });
}

std::mutex& child_registry_lock() {
  static std::mutex lock;
  return lock;
}

void register_child(pid_t pid) { registered().insert(pid); }

void unregister_child(pid_t pid) { registered().erase(pid); }

void set_guard_pid(pid_t pid) { g_guard_pid = pid; }

std::vector<pid_t> adoptees() {
  std::vector<pid_t> found;
  // A plain function pointer cannot capture, so the vector travels through `context`.
  for_each_child(0, [](pid_t child, void* context) { static_cast<std::vector<pid_t>*>(context)->push_back(child); },
                 &found);
  std::erase_if(found, [](pid_t pid) { return pid == g_guard_pid || registered().count(pid) > 0; });
  return found;
}

// Takes the registry lock itself, so a caller must not hold it.
void reap_adoptees() {
  std::lock_guard<std::mutex> guard(child_registry_lock());
  for (pid_t pid : adoptees()) {
    // Zeroed because waitid() also returns 0 when the child still runs; si_pid then stays 0 and
    // tells the two cases apart.
    siginfo_t info{};
    // Looked at without reaping first: the guard forgets it before its id can be reused.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid) {
      // insert() reports true only for a new pid, so repeated calls tell the guard once per
      // adoptee.
      if (told().insert(pid).second) guard_watch_adoptee(pid);
      continue;
    }
    if (told().erase(pid)) guard_forget_adoptee(pid);
    ::waitpid(pid, nullptr, WNOHANG);
  }
}

}  // namespace aruv::platform
