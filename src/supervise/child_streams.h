#pragma once
// A child's standard streams, each on a thread of its own: the input written from a queue, the
// output split into lines (each cut at a cap) into a queue bounded in lines and bytes, the error
// output kept as a bounded excerpt, and the child's exit awaited in the kernel by a watcher that
// wakes the reader of the lines. Every read and write is abandoned when the streams are
// finished, so no join waits on a pipe that something the child left running still holds.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/process.h"
#include "supervise/drain_window.h"
#include "supervise/output_lines.h"
#include "supervise/stderr_tail.h"
#include "util/result.h"
#include "util/text_queue.h"

namespace aruv {

struct StreamLimits {
  size_t line_cap = kMaxOutputLine;  // the rest of a longer line is read and dropped
  // Output bytes read in all (0: no limit). Past it reading stops and the lines end; the pipe
  // stays open until the streams finish, so a child with more to say blocks rather than fails.
  size_t output_cap = 0;
  size_t queued_lines = kOutputLineCapacity;
  size_t queued_bytes = kOutputByteCapacity;
  size_t queued_inputs = 64;  // texts waiting to be written; send() refuses beyond
};

class ChildStreams {
 public:
  using Clock = std::chrono::steady_clock;
  // Waits up to the limit for the child's end, sleeping in the kernel; returns at once once the
  // child has ended or been killed.
  using ExitWait = std::function<Result<std::optional<platform::ExitStatus>>(std::chrono::milliseconds)>;

  // Starts a thread for each piped stream, and the exit watcher when `wait_exit` is given.
  // The caller ends the child (or sees its exit) before the streams are finished.
  static Result<std::unique_ptr<ChildStreams>> start(platform::ChildPipes pipes, ExitWait wait_exit,
                                                     const StreamLimits& limits = {});
  // finish()
  ~ChildStreams();
  ChildStreams(const ChildStreams&) = delete;
  ChildStreams& operator=(const ChildStreams&) = delete;

  // Queues a text for the child's input; false when the queue is full or closed.
  bool send(std::string text);
  // After what is queued, the child's input ends.
  void close_input();

  OutputLines& lines() { return lines_; }
  StderrTail& errors() { return errors_; }

  // Hands every output line to `on_line` until the child has exited and the drain window has
  // closed (lines already queued then are still handed over), and returns the exit status;
  // nothing when `deadline` passes before the exit. Needs the exit watcher.
  Result<std::optional<platform::ExitStatus>> read_to_exit(const std::function<void(std::string&)>& on_line,
                                                            Clock::time_point deadline, const DrainTimings& timings);

  // Ends every read and write at once and joins the threads. Later calls do nothing.
  void finish();

 private:
  explicit ChildStreams(const StreamLimits& limits);
  void watch_exit(const ExitWait& wait_exit);
  // The exit or the watcher's error once known; lock held.
  bool exit_known() const { return exit_.has_value() || exit_error_.has_value(); }

  StreamLimits limits_;
  platform::ChildPipes pipes_;
  TextQueue input_;
  OutputLines lines_;
  StderrTail errors_;

  std::mutex lock_;
  std::condition_variable exit_changed_;
  std::optional<platform::ExitStatus> exit_;
  std::optional<std::string> exit_error_;
  bool watching_ = false;

  std::thread writer_, reader_, error_reader_, watcher_;
  bool finished_ = false;
};

}  // namespace aruv
