/*
 * Ties a child process, either spawned in a pool slot or adopted by pointer, to its pipes and
 * stream threads, and shuts them down in a fixed order. A factory sets process_ or slot_,
 * start_streams() moves the pipes into the streams, and end() or leave_running() finishes. The
 * flags killed_ and ended_ are shared by these paths, so whichever comes first decides and later
 * calls return early.
 */
#include "supervise/supervised_child.h"

namespace aruv {

Result<std::unique_ptr<SupervisedChild>> SupervisedChild::spawn_in_slot(ProcessPool& pool, PoolSlot slot,
                                                                        const platform::ProcessSpec& command) {
  ARUV_ASSIGN_OR_RETURN(auto pipes, pool.spawn_in_slot(slot.key(), command));
  std::unique_ptr<SupervisedChild> self(new SupervisedChild());
  self->pool_ = &pool;
  self->slot_.emplace(std::move(slot));
  self->pipes_ = std::move(pipes);
  return self;
}

std::unique_ptr<SupervisedChild> SupervisedChild::adopt(platform::Process& process) {
  std::unique_ptr<SupervisedChild> self(new SupervisedChild());
  self->process_ = &process;
  self->pipes_ = process.take_pipes();
  return self;
}

SupervisedChild::~SupervisedChild() { end(); }

Status SupervisedChild::start_streams(const StreamLimits& limits, ExitWatch watch) {
  ChildStreams::ExitWait wait_exit;
  if (watch == ExitWatch::On && process_) {
    // A kill of the tree ends this wait.
    wait_exit = [process = process_](std::chrono::milliseconds wait) { return process->wait_for(wait); };
  } else if (watch == ExitWatch::On) {
    // Holds the pool and the key instead of this object, so the wait never reads slot_.
    wait_exit = [pool = pool_, key = slot_->key()](std::chrono::milliseconds wait) {
      return pool->wait_for_child(key, wait);
    };
  }
  ARUV_ASSIGN_OR_RETURN(streams_, ChildStreams::start(std::move(pipes_), std::move(wait_exit), limits));
  return {};
}

std::string SupervisedChild::error_tail(std::chrono::milliseconds wait) {
  ignore_result(streams_->errors().wait_finished(wait),
                "an error output still held open is cut off; the tail so far is what is reported");
  return streams_->errors().take();
}

void SupervisedChild::kill_tree() {
  if (killed_) return;
  killed_ = true;
  if (process_) process_->kill_tree();
  // For a pooled child the release is itself the kill.
  if (slot_) slot_->release();
}

void SupervisedChild::finish_streams() {
  // Null until start_streams() has succeeded, and the destructor may come here before that.
  if (streams_) streams_->finish();
}

void SupervisedChild::end() {
  if (ended_) return;
  ended_ = true;
  // Killing the tree ends every writer of the pipes and the exit watch's wait.
  kill_tree();
  finish_streams();
}

void SupervisedChild::leave_running() {
  if (ended_) return;
  if (slot_) return end();
  ended_ = true;
  // Set without a kill, so that a later kill_tree() leaves the released tree alone.
  killed_ = true;
  finish_streams();
  if (process_) process_->leave_running();
}

}  // namespace aruv
