/*
 * Passes lines between two threads through one locked queue. push waits for room and take for a
 * line on the same condition variable, so each change wakes all waiters.
 */
#include "chat/output_lines.h"

namespace aruv {

bool OutputLines::push(std::string line) {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [&] { return abandoned_ || lines_.size() < capacity_; });
  if (abandoned_) return false;
  lines_.push_back(std::move(line));
  changed_.notify_all();
  return true;
}

void OutputLines::close() {
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = true;
  changed_.notify_all();
}

OutputLines::Taken OutputLines::take(std::string& line, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait_for(guard, wait, [&] { return !lines_.empty() || closed_; });
  // The queue is looked at before closed_, so lines pushed ahead of close are still delivered.
  if (lines_.empty()) return closed_ ? Taken::Finished : Taken::Nothing;
  line = std::move(lines_.front());
  lines_.pop_front();
  changed_.notify_all();
  return Taken::Line;
}

void OutputLines::abandon() {
  std::lock_guard<std::mutex> guard(lock_);
  abandoned_ = true;
  lines_.clear();
  changed_.notify_all();
}

}  // namespace aruv
