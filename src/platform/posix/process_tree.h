#pragma once
// Process trees on Linux, read from /proc: which processes belong to a child's tree, and the
// reaping of orphans that come back to this process as a child subreaper.
#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace aruv::platform {

struct ProcEntry {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgid = 0;
  pid_t sid = 0;
  char state = '?';
};

// The fields of a /proc/<pid>/stat line; false when it cannot be read as one.
bool parse_proc_stat(std::string_view line, ProcEntry& out);

// Every process visible in /proc.
std::vector<ProcEntry> read_process_table();

// The tree of a child that leads its own session and group: the members of that session and
// group, the processes in `known`, and every descendant of any of them (one that started a
// session of its own while its parent still ran is found through its parent). Never this process.
std::vector<ProcEntry> tree_members(const std::vector<ProcEntry>& table, pid_t leader, const std::set<pid_t>& known);

// The name of the environment variable that marks every member of a tree we started.
inline constexpr char kTreeMarkerName[] = "ARUV_BROWSER_TREE";

// "ARUV_BROWSER_TREE=<random text of this host>-": the start of every tree marker of this host.
const std::string& host_marker_prefix();

// Calls `found` with every process (not this one) whose environment holds `needle` (the bytes of
// one entry, or the start of one). Allocates nothing and calls only async-signal-safe functions,
// so the guard process may use it; processes we may not read are skipped.
void for_each_marked_process(const char* needle, size_t needle_size, void (*found)(pid_t pid, void* context),
                             void* context);

// The same for orphans adopted by this process (as a subreaper), and their descendants, that
// show no environment yet, as a process inside exec does: each is read again for a short while.
// Not for the guard.
void for_each_marked_adoptee(const char* needle, size_t needle_size, void (*found)(pid_t pid, void* context),
                             void* context);

// Children that a live handle will reap itself; the orphan reaper leaves them alone. Hold the
// lock from before a fork until the new child is registered.
std::mutex& child_registry_lock();
void register_child(pid_t pid);    // lock held
void unregister_child(pid_t pid);  // lock held

// Reaps ended children of this process that no handle owns: orphans adopted as a subreaper.
void reap_orphans();

}  // namespace aruv::platform
