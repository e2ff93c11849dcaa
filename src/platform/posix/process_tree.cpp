/*
 * Finds processes through /proc in two ways: by kinship, where a table parsed from the stat files
 * is walked from parent to child, and by mark, where a process's environment is searched for a
 * needle. A registry of child pids, read under its lock, tells the children that have a handle
 * from adopted orphans; both the reaper and the adoptee search pass over the pids in it. The
 * search of all of /proc works from stack buffers and system calls, while the table and the
 * adoptee search use containers and so allocate.
 */
#include "platform/posix/process_tree.h"

#include "platform/posix/unique_fd.h"
#include "platform/random.h"
#include "util/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>

namespace aruv::platform {
namespace {

std::set<pid_t>& registered() {
  static std::set<pid_t> children;
  return children;
}

// False for a file that cannot be opened or yields nothing, as when a process ends between the
// directory listing and the open; the table then simply lacks that process.
bool read_small_file(const std::string& path, std::string& out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  char buffer[1024];
  out.clear();
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return !out.empty();
}

bool next_number(std::string_view& rest, pid_t& out) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out);
  if (ec != std::errc()) return false;
  rest.remove_prefix(static_cast<size_t>(end - rest.data()));
  return true;
}

}  // namespace

bool parse_proc_stat(std::string_view line, ProcEntry& out) {
  // "pid (comm) state ppid pgrp session ...": comm may hold spaces and parentheses.
  pid_t pid = 0;
  std::string_view head = line;
  if (!next_number(head, pid)) return false;
  // The last ')' ends comm whatever the name holds: "42 (a) b) S 1 42 42" gives pid 42, state S,
  // ppid 1, pgid 42, sid 42. The size check guarantees that a state character follows.
  size_t close = line.rfind(')');
  if (close == std::string_view::npos || close + 2 >= line.size()) return false;
  std::string_view rest = line.substr(close + 2);
  // Filled apart from out, so a line that fails halfway leaves the caller's entry untouched.
  ProcEntry e;
  e.pid = pid;
  e.state = rest.front();
  rest.remove_prefix(1);
  if (!next_number(rest, e.ppid) || !next_number(rest, e.pgid) || !next_number(rest, e.sid)) return false;
  out = e;
  return true;
}

std::vector<ProcEntry> read_process_table() {
  std::vector<ProcEntry> table;
  DIR* dir = ::opendir("/proc");
  if (!dir) return table;
  std::string text;
  while (dirent* d = ::readdir(dir)) {
    if (d->d_name[0] < '1' || d->d_name[0] > '9') continue;
    ProcEntry e;
    if (read_small_file(std::string("/proc/") + d->d_name + "/stat", text) && parse_proc_stat(text, e)) {
      table.push_back(e);
    }
  }
  ::closedir(dir);
  return table;
}

std::vector<ProcEntry> tree_members(const std::vector<ProcEntry>& table, pid_t leader, const std::set<pid_t>& known) {
  std::unordered_map<pid_t, std::vector<const ProcEntry*>> children;
  // The index points into table, which must stay unchanged during the walk.
  for (const auto& e : table) children[e.ppid].push_back(&e);
  std::set<pid_t> seen;
  std::vector<const ProcEntry*> pending;
  for (const auto& e : table) {
    if (e.pid == leader || e.sid == leader || e.pgid == leader || known.count(e.pid)) pending.push_back(&e);
  }
  std::vector<ProcEntry> members;
  pid_t self = ::getpid();
  while (!pending.empty()) {
    const ProcEntry* e = pending.back();
    pending.pop_back();
    // A process can be queued both as a seed and as a child, so seen keeps it from being listed
    // twice. Skipping self before its children are queued keeps our other children out of this
    // tree.
    if (e->pid == self || !seen.insert(e->pid).second) continue;
    members.push_back(*e);
    auto it = children.find(e->pid);
    if (it != children.end()) pending.insert(pending.end(), it->second.begin(), it->second.end());
  }
  return members;
}

const std::string& host_marker_prefix() {
  static const std::string prefix = [] {
    unsigned char bytes[12] = {};
    ignore_error(fill_random(bytes, sizeof bytes), "zeros still mark our trees; only telling two hosts apart is lost");
    return std::string(kTreeMarkerName) + "=" + hex_encode(bytes, sizeof bytes) + "-";
  }();
  return prefix;
}

namespace {

// 1 when pid's environment holds needle, 0 when it does not, -1 when it shows none (unreadable,
// or a process inside exec, whose new image has no environment yet). Allocates nothing.
int environment_mark(const char* pid_text, const char* needle, size_t needle_size) {
  char path[64] = "/proc/";
  size_t length = 6;
  // The digits stop at length 55, so the 8 characters of "/environ" end at 63 and the terminator
  // takes the last byte of path.
  for (const char* n = pid_text; *n && length < sizeof path - 9; ++n) path[length++] = *n;
  for (const char* n = "/environ"; *n; ++n) path[length++] = *n;
  path[length] = '\0';
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return -1;
  // A match may span two reads: the last needle_size - 1 bytes are kept in front.
  char buffer[4096 + 256];
  size_t kept = 0;
  size_t total = 0;
  bool marked = false;
  for (;;) {
    // At most 255 kept bytes plus 4096 new ones fit the buffer, because both callers refuse
    // needles over 256 bytes. They also refuse an empty one, for which needle_size - 1 would wrap.
    ssize_t n = ::read(fd.get(), buffer + kept, 4096);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<size_t>(n);
    size_t filled = kept + static_cast<size_t>(n);
    for (size_t i = 0; i + needle_size <= filled && !marked; ++i) {
      if (buffer[i] == needle[0] && std::memcmp(buffer + i, needle, needle_size) == 0) marked = true;
    }
    if (marked) break;
    // With a 10-byte needle and a full first read, bytes 4087 to 4095 move to the front. Nine
    // bytes cannot hold a whole match, so nothing is missed or matched twice.
    kept = std::min(filled, needle_size - 1);
    std::memmove(buffer, buffer + filled - kept, kept);
  }
  if (marked) return 1;
  return total == 0 ? -1 : 0;
}

}  // namespace

void for_each_marked_process(const char* needle, size_t needle_size, void (*found)(pid_t pid, void* context),
                             void* context) {
  if (needle_size == 0 || needle_size > 256) return;
  UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc.valid()) return;
  const pid_t self = ::getpid();
  alignas(8) char entries[4096];
  for (;;) {
    // The raw call fills a stack buffer; opendir would allocate.
    long got = ::syscall(SYS_getdents64, proc.get(), entries, sizeof entries);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      struct Entry {
        uint64_t inode;
        int64_t offset;
        unsigned short size;
        unsigned char type;
        char name[1];
      };
      const auto* e = reinterpret_cast<const Entry*>(entries + at);
      // Step on before the checks below, since their continue would otherwise meet the same entry
      // forever.
      at += e->size;
      pid_t pid = 0;
      const char* c = e->name;
      if (*c < '1' || *c > '9') continue;
      for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
      if (*c != '\0' || pid == self) continue;
      if (environment_mark(e->name, needle, needle_size) == 1) found(pid, context);
    }
  }
}

void for_each_marked_adoptee(const char* needle, size_t needle_size, void (*found)(pid_t pid, void* context),
                             void* context) {
  if (needle_size == 0 || needle_size > 256) return;
  const pid_t self = ::getpid();
  std::vector<pid_t> unread;
  {
    // Held across both the table read and the registry lookups, so a child forked under this lock
    // is not taken for an orphan before it is registered. It is released before the sleeps below.
    std::lock_guard<std::mutex> guard(child_registry_lock());
    // The adoptees and what they started: a parent that is ending may not have handed its
    // children to us yet, while a child inside exec shows no environment either.
    const auto table = read_process_table();
    std::unordered_map<pid_t, std::vector<const ProcEntry*>> children;
    for (const auto& e : table) children[e.ppid].push_back(&e);
    std::vector<const ProcEntry*> pending;
    // The walk starts only from our unregistered children, so the trees under registered ones are
    // not entered from here.
    for (const ProcEntry* e : children[self])
      if (!registered().count(e->pid)) pending.push_back(e);
    std::set<pid_t> seen;
    while (!pending.empty()) {
      const ProcEntry* e = pending.back();
      pending.pop_back();
      if (!seen.insert(e->pid).second) continue;
      if (auto it = children.find(e->pid); it != children.end())
        pending.insert(pending.end(), it->second.begin(), it->second.end());
      // An ended process has no environment to wait for, but its children were queued above and
      // are still looked at.
      if (e->state == 'Z' || e->state == 'X') continue;
      // Only processes showing no environment are kept for the retries; one that already shows the
      // marker is not reported by this function.
      if (environment_mark(std::to_string(e->pid).c_str(), needle, needle_size) == -1) unread.push_back(e->pid);
    }
  }
  // An orphan inside exec shows its environment again within moments; one that never does
  // (it ended meanwhile) is given up after half a second.
  for (int attempt = 0; attempt < 50 && !unread.empty(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<pid_t> still;
    for (pid_t pid : unread) {
      int mark = environment_mark(std::to_string(pid).c_str(), needle, needle_size);
      if (mark == 1) found(pid, context);
      // A readable environment settles the matter either way; signal 0 only tests that the pid
      // still exists and can be signalled.
      if (mark == -1 && ::kill(pid, 0) == 0) still.push_back(pid);
    }
    unread.swap(still);
  }
}

std::mutex& child_registry_lock() {
  static std::mutex lock;
  return lock;
}

void register_child(pid_t pid) { registered().insert(pid); }

void unregister_child(pid_t pid) { registered().erase(pid); }

void reap_orphans() {
  pid_t self = ::getpid();
  std::lock_guard<std::mutex> guard(child_registry_lock());
  for (const auto& e : read_process_table()) {
    // A registered child stays a zombie here, because collecting it would take the exit status its
    // handle waits for.
    if (e.ppid != self || e.state != 'Z' || registered().count(e.pid)) continue;
    ::waitpid(e.pid, nullptr, WNOHANG);
  }
}

}  // namespace aruv::platform
