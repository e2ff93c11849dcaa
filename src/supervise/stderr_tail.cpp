/*
 * Gathers the start of a child's error output on the reader's thread for another thread to wait on
 * and copy out, with one lock over the bytes and the finished flag.
 */
#include "supervise/stderr_tail.h"

#include "util/utf8.h"

namespace aruv {

void StderrTail::append(std::string_view bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  if (bytes_.size() < kStderrKept) bytes_.append(bytes.substr(0, kStderrKept - bytes_.size()));
}

void StderrTail::finish() {
  std::lock_guard<std::mutex> guard(lock_);
  finished_ = true;
  finished_signal_.notify_all();
}

bool StderrTail::wait_finished(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> guard(lock_);
  return finished_signal_.wait_for(guard, wait, [&] { return finished_; });
}

// Returns a copy; the kept bytes stay for a later call.
std::string StderrTail::take() {
  std::lock_guard<std::mutex> guard(lock_);
  return bytes_;
}

std::string stderr_excerpt(std::string_view kept) {
  // At the cap the last line may be cut short, so it is dropped.
  if (kept.size() >= kStderrKept) {
    size_t last = kept.rfind('\n');
    kept = last == std::string_view::npos ? std::string_view() : kept.substr(0, last);
  }
  return utf8_lossy(kept);
}

}  // namespace aruv
