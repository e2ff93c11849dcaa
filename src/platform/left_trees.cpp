// The trees that turns which ended normally left running (a dev server the agent opened in a
// tab): kept, so the host's end takes them, and forgotten once nothing of them runs. On Windows
// their jobs stay open meanwhile, so nothing leaves them, and closing a job at the host's death
// kills what is in it.
#include <mutex>
#include <vector>

#include "platform/process.h"

namespace aruv::platform {
namespace {

std::mutex g_left_lock;

std::vector<Process>& left_trees() {
  static std::vector<Process> trees;
  return trees;
}

}  // namespace

void Process::leave_running() {
  if (!state_) return;
  Process left(std::move(*this));
  left.release_ended_child();
  // Destroyed after the lock is released; none of them kills anything.
  std::vector<Process> ended;
  std::lock_guard<std::mutex> guard(g_left_lock);
  auto& trees = left_trees();
  // So the list does not grow with every turn.
  for (auto it = trees.begin(); it != trees.end();) {
    if (it->tree_running()) {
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

}  // namespace aruv::platform
