#pragma once
// A child's standard output as complete lines, from its reader thread to the thread that uses
// them. Bounded in lines and in bytes: a flood of output stops the reader (and so the child, on
// its full pipe), not our memory. A line larger than the byte bound passes alone.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace aruv {

// One output line beyond this is cut; the rest of it is read and dropped.
inline constexpr size_t kMaxOutputLine = 16u << 20;
inline constexpr size_t kOutputLineCapacity = 256;
inline constexpr size_t kOutputByteCapacity = 32u << 20;

class OutputLines {
 public:
  explicit OutputLines(size_t capacity = kOutputLineCapacity, size_t byte_capacity = kOutputByteCapacity)
      : capacity_(capacity), byte_capacity_(byte_capacity) {}

  // Producer: waits while the queue is full; false once the consumer has gone.
  bool push(std::string line);
  // Producer: no more lines.
  void close();

  enum class Taken { Line, Nothing, Finished };
  // Consumer: a line, or Nothing after `wait` without one (or at once after a wake()); Finished
  // once closed and empty.
  Taken take(std::string& line, std::chrono::milliseconds wait);
  // Consumer: every queued line at once (appended to `into`, in order), under one hold of the
  // lock and with one wake of the producer; otherwise as take().
  Taken take_all(std::deque<std::string>& into, std::chrono::milliseconds wait);
  // The current or next take() without a line returns Nothing at once: something else the
  // consumer waits for (the child's exit) has happened.
  void wake();
  // Consumer: gone; a waiting producer is released.
  void abandon();
  // A producer held by a full queue now.
  bool producer_waiting();

 private:
  std::optional<Taken> wait_for_lines(std::unique_lock<std::mutex>& guard, std::chrono::milliseconds wait);
  // Lock held.
  bool full() const { return lines_.size() >= capacity_ || (!lines_.empty() && bytes_ >= byte_capacity_); }

  const size_t capacity_;
  const size_t byte_capacity_;
  size_t bytes_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  bool closed_ = false;
  bool abandoned_ = false;
  bool woken_ = false;
  bool producer_waiting_ = false;
};

}  // namespace aruv
