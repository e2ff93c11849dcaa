/*
 * Lets callers hand over lines without waiting on the stream. push() stores a line or counts it as
 * dropped, and the thread in run() takes the whole queue as one batch and writes it. lock_ guards
 * the queue and its flags but is released during the write.
 */
#include "util/log_queue.h"

#include <system_error>
#include <utility>

namespace aruv {

std::string dropped_lines_text(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " diagnostic line was" : " diagnostic lines were") +
         " dropped: nothing read this program's stderr for a while.\n";
}

LogQueue::LogQueue(Writer& out, size_t max_bytes) : out_(out), max_bytes_(max_bytes) {
  try {
    writer_ = std::thread([this] { run(); });
    has_writer_ = true;
  } catch (const std::system_error&) {
    // No thread: lines are counted as dropped rather than written by callers that may block.
  }
}

LogQueue::~LogQueue() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Set under lock_, so the writer cannot miss it between testing its condition and going to
    // sleep.
    stop_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void LogQueue::push(std::string line) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!has_writer_ || bytes_ + line.size() > max_bytes_) {
      // A drop wakes the writer too, since run() has to write the report.
      ++unreported_;
      if (!has_writer_) return;
    } else {
      bytes_ += line.size();
      lines_.push_back(std::move(line));
    }
  }
  wake_.notify_one();
}

bool LogQueue::flush(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(lock_);
  if (!has_writer_) return false;
  return written_.wait_for(guard, limit, [this] { return idle(); });
}

void LogQueue::run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return stop_ || !lines_.empty() || unreported_ > 0; });
    if (lines_.empty() && unreported_ == 0) return;  // stopping, and nothing left
    std::string batch;
    while (!lines_.empty()) {
      batch += lines_.front();
      lines_.pop_front();
    }
    bytes_ = 0;
    const uint64_t dropped = std::exchange(unreported_, 0);
    // Set before lock_ is released: the queue is already empty here, and flush() would otherwise
    // take a batch still being written as finished.
    writing_ = true;
    guard.unlock();
    // Only this thread ever waits on the stream.
    if (dropped > 0) batch += dropped_lines_text(dropped);
    ignore_error(out_.write_all(batch), "a diagnostic line has nowhere else to go");
    guard.lock();
    writing_ = false;
    written_.notify_all();
  }
}

}  // namespace aruv
