#pragma once
// Child processes: the one way the program starts one. A child runs without a console window,
// with only the pipes asked for, and is killed with everything it started, also descendants
// that left its session after their parent ended (a daemon's fork and setsid), with or without
// their environment:
// - Linux: each child starts in a cgroup of its own where the system lets us make one below
//   ours, and a kill takes the cgroup whole. The child also leads a session and process group
//   of its own and dies with the host (parent-death signal); the host is a child subreaper, so
//   orphans of a tree come back to it as its children (adoptees), which are killed with the
//   tree; the child's environment carries a random marker that its descendants inherit, read
//   from every process only where no cgroup holds the tree. Trees are found from what the host
//   owns (its children, their children, the cgroups), never by reading every process on the way
//   of a turn. A guard process does the same for every tree if the host itself is killed.
// - Windows: the child and all it starts belong to a job object that kills them on close; a
//   kill runs taskkill on the tree, then terminates the child and the job.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment_list.h"
#include "util/io.h"
#include "util/result.h"

namespace aruv::platform {

enum class StdioMode { Null, Pipe };

struct ProcessSpec {
  std::string program;            // the file to run, never looked up on PATH
  std::vector<std::string> args;  // after the program name
  // Ours, or this list when set; then `env_changes` in order.
  std::optional<std::vector<std::pair<std::string, std::string>>> replace_environment;
  std::vector<EnvironmentChange> env_changes;  // names compare without regard to case on Windows
  std::string working_dir;  // empty: ours
  StdioMode stdin_mode = StdioMode::Null;
  StdioMode stdout_mode = StdioMode::Null;
  StdioMode stderr_mode = StdioMode::Null;
};

struct ExitStatus {
  enum class Kind { Exited, Signaled };
  Kind kind = Kind::Exited;
  // Exited: the exit code (on Windows the whole 32-bit status). Signaled: the signal number.
  uint32_t code = 0;

  bool success() const { return kind == Kind::Exited && code == 0; }
};

// "exit code: 1", "exit code: 0xc0000005" when the top bit is set, "signal: 9".
std::string exit_status_text(const ExitStatus& status);

// Ends the waiting of every read and write on one child's pipes, now and later: a read then
// still returns what the pipe already holds (up to kReadAfterAbandon bytes in all) and reports
// end of input where it would wait; a write fails. Something the child left running may hold
// the other ends open for ever; no thread of ours waits on them once their user is done, and
// nothing the child wrote before is lost because its reader was slow to get to it.
constexpr size_t kReadAfterAbandon = 1024 * 1024;  // the largest pipe Linux gives unprivileged

class PipeAbandon {
 public:
  virtual ~PipeAbandon() = default;
  virtual void abandon() = 0;
};

// The parent's ends of the child's standard streams; empty where the stream was not piped.
// Destroying one closes it.
struct ChildPipes {
  std::unique_ptr<Writer> stdin_pipe;
  std::unique_ptr<Reader> stdout_pipe;
  std::unique_ptr<Reader> stderr_pipe;
  std::shared_ptr<PipeAbandon> abandon;  // set whenever a stream is piped
};

class Process {
 public:
  // The error text is the system's description of why the child could not start.
  // Spawn on a thread that lives until the child is done with: on Linux the parent-death
  // signal comes when the thread that started the child ends, not only the process.
  static Result<Process> spawn(const ProcessSpec& launch);

  Process();
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Kills the tree if that has not happened yet.
  ~Process();

  // The pipes stay with the handle until taken.
  ChildPipes take_pipes();

  uint32_t pid() const;

  // The calls below may come from different threads at once.

  // The exit status once the child has ended; nothing while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  Result<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds timeout);
  // Kills the child and every process it started, and waits for the child to end. Later calls
  // do nothing. The exit status seen before the kill, if any, is kept.
  void kill_tree();
  // The child has ended and what it left running may go on (until the host ends, when
  // kill_left_trees() or the host's death takes it): the handle lets go of the tree without a
  // kill and becomes empty.
  void leave_running();

 private:
  struct State;
  explicit Process(std::unique_ptr<State> state);
  // Per OS, for the registry of trees left running (left_trees.cpp). The child has ended: what
  // the handle needs no more of it is let go (on Linux it is reaped).
  void release_ended_child();
  // Whether anything of the tree still runs; when nothing does, the handle will kill nothing.
  bool tree_running();
  std::unique_ptr<State> state_;
};

// Kills every tree left running with leave_running(): the host is ending.
void kill_left_trees();

uint32_t current_process_id();

// Whether a process with this id is running (an ended one waiting to be reaped is not).
bool process_alive(uint32_t pid);

}  // namespace aruv::platform
