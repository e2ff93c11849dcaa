// Process over either system's half (process_os.h): the bookkeeping both share, and the
// registry of trees left running. The trees that turns which ended normally left running (a dev
// server the agent opened in a tab) are kept, so the host's end takes them, and forgotten once
// nothing of them runs. On Windows their jobs stay open meanwhile, so nothing leaves them, and
// closing a job at the host's death kills what is in it.
#include "platform/process.h"

#include <mutex>
#include <vector>

#include "platform/process_os.h"

namespace aruv::platform {

struct Process::State {
  OsChildPtr child;
  uint32_t pid = 0;
  std::mutex lock;
  std::optional<ExitStatus> exit;  // the first seen; a later kill does not replace it
  bool killed = false;
  ChildPipes pipes;

  // Lock held.
  void note(const std::optional<ExitStatus>& seen) {
    if (!exit) exit = seen;
  }

  // Lock held.
  Result<std::optional<ExitStatus>> look() {
    if (exit) return exit;
    auto seen = peek_exit(*child);
    ARUV_TRY(seen);
    note(*seen);
    return exit;
  }

  // Lock held.
  void kill() {
    if (killed) return;
    killed = true;
    note(kill_child_tree(*child));
  }
};

Result<Process> Process::spawn(const ProcessSpec& launch) {
  auto started = start_child(launch);
  ARUV_TRY(started);
  auto state = std::make_unique<State>();
  state->child = std::move(started->child);
  state->pid = started->pid;
  state->pipes = std::move(started->pipes);
  return Process(std::move(state));
}

Process::Process() = default;
Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    kill_tree();
    state_ = std::move(other.state_);
  }
  return *this;
}

Process::~Process() { kill_tree(); }

ChildPipes Process::take_pipes() {
  if (!state_) return {};
  std::lock_guard<std::mutex> guard(state_->lock);
  return std::move(state_->pipes);
}

uint32_t Process::pid() const { return state_ ? state_->pid : 0; }

Result<std::optional<ExitStatus>> Process::try_wait() {
  if (!state_) return make_error("No process");
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->look();
}

Result<std::optional<ExitStatus>> Process::wait_for(std::chrono::milliseconds timeout) {
  if (!state_) return make_error("No process");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto end = watch_for_end(*state_->child);
  for (;;) {
    auto seen = try_wait();
    if (!seen || *seen) return seen;
    // Not under the lock, so a kill from another thread goes ahead meanwhile.
    auto waited = end->wait_until(deadline);
    ARUV_TRY(waited);
    if (!*waited) return seen;
  }
}

void Process::kill_tree() {
  if (!state_) return;
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->kill();
}

void Process::release_ended_child() {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (auto seen = state_->look(); seen && *seen) release_ended(*state_->child);
}

bool Process::tree_running() {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (tree_alive(*state_->child)) return true;
  state_->killed = true;  // nothing left to kill
  return false;
}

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
  // So the list does not grow with every turn; each look is at what one handle holds.
  for (auto it = trees.begin(); it != trees.end();) {
    if (it->tree_running()) {
      ++it;
    } else {
      ended.push_back(std::move(*it));
      it = trees.erase(it);
    }
  }
  if (left.tree_running()) trees.push_back(std::move(left));
  else ended.push_back(std::move(left));
}

void kill_left_trees() {
  std::vector<Process> trees;
  {
    std::lock_guard<std::mutex> guard(g_left_lock);
    trees.swap(left_trees());
  }
  for (auto& tree : trees) tree.kill_tree();
  // Once for all of them.
  kill_escaped_descendants();
}

}  // namespace aruv::platform
