#pragma once
// Texts handed from one thread to another, ended by close(): what was pushed before the close is
// still taken, then the taker learns that nothing more comes. Used between a child process's
// reader or writer thread and the thread that talks to the child.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace aruv {

class TextQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // capacity 0: unbounded.
  explicit TextQueue(size_t capacity = 0) : capacity_(capacity) {}

  // False once closed, or when the queue is full.
  bool push(std::string text) {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_ || (capacity_ != 0 && texts_.size() >= capacity_)) return false;
    texts_.push_back(std::move(text));
    ready_.notify_one();
    return true;
  }

  void close() {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    ready_.notify_all();
  }

  enum class Got { Text, Ended, TimedOut };

  // The next text, waiting until `deadline`.
  Got next(std::string& text, Clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!ready_.wait_until(guard, deadline, [&] { return !texts_.empty() || closed_; })) return Got::TimedOut;
    if (texts_.empty()) return Got::Ended;
    text = std::move(texts_.front());
    texts_.pop_front();
    return Got::Text;
  }

  // The next text, waiting as long as it takes; nullopt once closed and empty.
  std::optional<std::string> next() {
    std::unique_lock<std::mutex> guard(lock_);
    ready_.wait(guard, [&] { return !texts_.empty() || closed_; });
    if (texts_.empty()) return std::nullopt;
    std::string text = std::move(texts_.front());
    texts_.pop_front();
    return text;
  }

  // Appends every text that has arrived, waiting up to `wait` for the first; false once closed
  // and empty.
  bool take_all(std::string& into, Clock::duration wait) {
    std::unique_lock<std::mutex> guard(lock_);
    ready_.wait_for(guard, wait, [&] { return !texts_.empty() || closed_; });
    while (!texts_.empty()) {
      into += texts_.front();
      texts_.pop_front();
    }
    return !closed_;
  }

 private:
  const size_t capacity_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::string> texts_;
  bool closed_ = false;
};

}  // namespace aruv
