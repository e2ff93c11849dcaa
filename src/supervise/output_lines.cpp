#include "supervise/output_lines.h"

namespace aruv {

bool OutputLines::push(std::string line) {
  std::unique_lock<std::mutex> guard(lock_);
  producer_waiting_ = true;
  changed_.wait(guard, [&] { return abandoned_ || !full(); });
  producer_waiting_ = false;
  if (abandoned_) return false;
  // Only a consumer facing an empty queue waits; waking it for every line costs a switch each.
  const bool was_empty = lines_.empty();
  bytes_ += line.size();
  lines_.push_back(std::move(line));
  if (was_empty) changed_.notify_all();
  return true;
}

void OutputLines::close() {
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = true;
  changed_.notify_all();
}

// With the lock held: waits up to `wait` for a line; what to return when none came.
std::optional<OutputLines::Taken> OutputLines::wait_for_lines(std::unique_lock<std::mutex>& guard,
                                                              std::chrono::milliseconds wait) {
  changed_.wait_for(guard, wait, [&] { return !lines_.empty() || closed_ || woken_; });
  if (!lines_.empty()) return std::nullopt;
  if (closed_) return Taken::Finished;
  woken_ = false;
  return Taken::Nothing;
}

OutputLines::Taken OutputLines::take(std::string& line, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> guard(lock_);
  if (auto none = wait_for_lines(guard, wait)) return *none;
  // Only a producer facing a full queue waits.
  const bool was_full = full();
  line = std::move(lines_.front());
  lines_.pop_front();
  bytes_ -= line.size();
  if (was_full) changed_.notify_all();
  return Taken::Line;
}

OutputLines::Taken OutputLines::take_all(std::deque<std::string>& into, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> guard(lock_);
  if (auto none = wait_for_lines(guard, wait)) return *none;
  const bool was_full = full();
  if (into.empty()) into.swap(lines_);
  else {
    for (auto& line : lines_) into.push_back(std::move(line));
    lines_.clear();
  }
  bytes_ = 0;
  if (was_full) changed_.notify_all();
  return Taken::Line;
}

void OutputLines::wake() {
  std::lock_guard<std::mutex> guard(lock_);
  woken_ = true;
  changed_.notify_all();
}

void OutputLines::abandon() {
  std::lock_guard<std::mutex> guard(lock_);
  abandoned_ = true;
  lines_.clear();
  bytes_ = 0;
  changed_.notify_all();
}

bool OutputLines::producer_waiting() {
  std::lock_guard<std::mutex> guard(lock_);
  return producer_waiting_;
}

}  // namespace aruv
