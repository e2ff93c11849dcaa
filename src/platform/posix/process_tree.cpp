#include "platform/posix/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <set>
#include <string>
#include <unordered_map>

namespace aruv::platform {
namespace {

std::set<pid_t>& registered() {
  static std::set<pid_t> children;
  return children;
}

bool read_small_file(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1024];
  out.clear();
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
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
  size_t close = line.rfind(')');
  if (close == std::string_view::npos || close + 2 >= line.size()) return false;
  std::string_view rest = line.substr(close + 2);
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
    if (e->pid == self || !seen.insert(e->pid).second) continue;
    members.push_back(*e);
    auto it = children.find(e->pid);
    if (it != children.end()) pending.insert(pending.end(), it->second.begin(), it->second.end());
  }
  return members;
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
    if (e.ppid != self || e.state != 'Z' || registered().count(e.pid)) continue;
    ::waitpid(e.pid, nullptr, WNOHANG);
  }
}

}  // namespace aruv::platform
