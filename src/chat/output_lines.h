#pragma once
// The agent's standard output as complete lines, from its reader thread to the turn's thread.
// Bounded in lines and in bytes: a flood of output stops the reader (and so the agent, on its
// full pipe), not our memory. A line larger than the byte bound passes alone.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace aruv {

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
  // Consumer: a line, or Nothing after `wait` without one; Finished once closed and empty.
  Taken take(std::string& line, std::chrono::milliseconds wait);
  // Consumer: gone; a waiting producer is released.
  void abandon();
  // A producer held by a full queue now.
  bool producer_waiting();

 private:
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
  bool producer_waiting_ = false;
};

}  // namespace aruv
