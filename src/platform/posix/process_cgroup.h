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
  // Lets go of the folder once the tree has ended: a few empty ones are kept for the next trees
  // (so neither a turn's start nor its end pays for making and removing one); the others are
  // removed, and one that still holds processes is removed at the host's end
  // (remove_left_cgroups).
  ~TreeCgroup();

  // Moves the process (a child not yet running its program) in; false when the system refuses.
  bool adopt(pid_t pid);
  // The child was started in it (clone3 into the cgroup).
  void adopted();
  // Whether any process of the tree still runs.
  bool populated() const;
  // Kills every process in it and waits, within `bound`, until none is left.
  void kill(std::chrono::milliseconds bound);

  int dir_fd() const { return dir_.get(); }
  const std::string& name() const { return name_; }

 private:
  TreeCgroup(UniqueFd dir, UniqueFd events, std::string name, bool watched)
      : dir_(std::move(dir)), events_(std::move(events)), name_(std::move(name)), watched_(watched) {}
  void remove();
  UniqueFd dir_;
  UniqueFd events_;  // cgroup.events, read again for each look
  std::string name_;
  bool watched_ = false;  // the guard knows it
};

// The folder in which tree cgroups are made (our own cgroup), or -1 where none can be.
int tree_cgroup_base_fd();

// The host is ending: removes the folders kept for later trees, and tries once more those of
// trees that still held processes when their handles went.
void remove_left_cgroups();

// Kills every process of the cgroup whose folder is `dir` (one that `fd` opens) and waits up to
// `bound_ms` for it to empty. Allocates nothing: the guard uses it.
void kill_cgroup_at(int dir, int bound_ms);

}  // namespace aruv::platform
