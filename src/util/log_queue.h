#pragma once
// Diagnostic lines on their way to a stream that may stop reading (a stderr pipe nobody drains):
// callers only queue, one writer thread does the writing, and a full queue drops lines and
// counts them, so a stuck reader never stops the program.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "util/io.h"

namespace aruv {

inline constexpr size_t kLogQueueBytes = 256 * 1024;

class LogQueue {
 public:
  explicit LogQueue(Writer& out, size_t max_bytes = kLogQueueBytes);
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;
  // Writes what is queued, then ends the writer: only for a writer that does not block for good
  // (the process's own queue is never destroyed).
  ~LogQueue();

  // Queues `line` (its newline included) or, when it does not fit, counts it as dropped. Never
  // waits for the writer.
  void push(std::string line);

  // Waits up to `limit` for everything queued, and the report of dropped lines, to be written.
  bool flush(std::chrono::milliseconds limit);

 private:
  void run();
  bool idle() const { return lines_.empty() && unreported_ == 0 && !writing_; }

  Writer& out_;
  const size_t max_bytes_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable written_;
  std::deque<std::string> lines_;
  size_t bytes_ = 0;
  uint64_t unreported_ = 0;  // dropped and not yet said so
  bool writing_ = false;
  bool stop_ = false;
  bool has_writer_ = false;
  std::thread writer_;  // last: it uses the members above
};

// The line written after lines were dropped.
std::string dropped_lines_text(uint64_t count);

}  // namespace aruv
