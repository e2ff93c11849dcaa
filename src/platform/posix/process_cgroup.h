#pragma once
// One cgroup (v2) per process tree, where the system lets us make them below our own: every
// descendant stays in it whatever it does to its session, group or environment, so a kill of
// the cgroup takes the whole tree at once and its being empty says the tree has ended. Where
// cgroups are not ours to make (no cgroup2 mount, our cgroup not delegated to us, a limit on
// descendants), trees run without one and the process tree's other means apply.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"

namespace aruv::platform {

class TreeCgroup {
 public:
  // A new empty cgroup for one tree, or nothing where none can be made.
  static std::optional<TreeCgroup> create();

  TreeCgroup(TreeCgroup&&) noexcept = default;
  TreeCgroup& operator=(TreeCgroup&&) = delete;
  // Removes the folder when the tree has ended; one that still holds processes is removed at the
  // host's end (remove_left_cgroups).
  ~TreeCgroup();

  // Moves the process (a child not yet running its program) in; false when the system refuses.
  bool adopt(pid_t pid);
  // Whether any process of the tree still runs.
  bool populated() const;
  // Kills every process in it and waits, within `bound`, until none is left.
  void kill(std::chrono::milliseconds bound);

  int dir_fd() const { return dir_.get(); }
  const std::string& name() const { return name_; }

 private:
  TreeCgroup(UniqueFd dir, std::string name) : dir_(std::move(dir)), name_(std::move(name)) {}
  void remove();
  UniqueFd dir_;
  std::string name_;
  bool watched_ = false;  // the guard knows it
};

// The folder in which tree cgroups are made (our own cgroup), or -1 where none can be.
int tree_cgroup_base_fd();

// Tries once more to remove the folders of trees that still held processes when their handles
// went (the host is ending).
void remove_left_cgroups();

// Kills every process of the cgroup whose folder is `dir` (one that `fd` opens) and waits up to
// `bound_ms` for it to empty. Allocates nothing: the guard uses it.
void kill_cgroup_at(int dir, int bound_ms);
bool cgroup_populated_at(int dir);

}  // namespace aruv::platform
