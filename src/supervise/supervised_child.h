#pragma once
// One supervised child: its process (a handle kept where other threads reach it, or a slot of
// the process pool), its streams, and the order it ends in. The tree is killed before the
// streams are finished, so that the readers see the pipes close; the streams are finished even
// so, because something out of our reach may hold an end of the pipes. A child whose tree is
// left running has its streams finished first and is let go after.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/process.h"
#include "supervise/child_streams.h"
#include "supervise/process_pool.h"
#include "util/result.h"

namespace aruv {

enum class ExitWatch { On, Off };

class SupervisedChild {
 public:
  using Clock = ChildStreams::Clock;

  // Spawns the command in the held slot; the slot's release kills the tree. The pool's spawn
  // messages when it cannot start.
  static Result<std::unique_ptr<SupervisedChild>> spawn_in_slot(ProcessPool& pool, PoolSlot slot,
                                                                const platform::ProcessSpec& command);
  // A child already spawned whose handle stays where another thread may kill it (a stop, a
  // close); the handle outlives this object.
  static std::unique_ptr<SupervisedChild> adopt(platform::Process& process);

  // Ends the child (end()) unless that has happened.
  ~SupervisedChild();
  SupervisedChild(const SupervisedChild&) = delete;
  SupervisedChild& operator=(const SupervisedChild&) = delete;

  // Starts the stream threads over the child's pipes, and the exit watcher with ExitWatch::On.
  // Called once, before any of the calls below; without streams the child's end still kills it.
  Status start_streams(const StreamLimits& limits = {}, ExitWatch watch = ExitWatch::On);

  // See ChildStreams.
  bool send(std::string text) { return streams_->send(std::move(text)); }
  void close_input() { streams_->close_input(); }
  OutputLines& lines() { return streams_->lines(); }
  StderrTail& errors() { return streams_->errors(); }
  Result<std::optional<platform::ExitStatus>> read_to_exit(const std::function<void(std::string&)>& on_line,
                                                            Clock::time_point deadline, const DrainTimings& timings) {
    return streams_->read_to_exit(on_line, deadline, timings);
  }
  // The error output kept so far, once it has ended or `wait` has passed.
  std::string error_tail(std::chrono::milliseconds wait);

  // Kills the child and everything it started (a slot is released with it). Later calls do nothing.
  void kill_tree();
  // The tree is killed (unless it was let go), then the streams are finished. Later calls do nothing.
  void end();
  // The child has ended and what it left running may go on: the streams are finished, then the
  // tree is let go. A child in a pool slot is killed instead: the pool keeps nothing running.
  void leave_running();

 private:
  SupervisedChild() = default;
  void finish_streams();

  platform::Process* process_ = nullptr;  // when adopted
  ProcessPool* pool_ = nullptr;           // when in a slot
  std::optional<PoolSlot> slot_;
  platform::ChildPipes pipes_;  // until the streams take them
  std::unique_ptr<ChildStreams> streams_;
  bool killed_ = false;
  bool ended_ = false;
};

}  // namespace aruv
