#pragma once
// The agent's standard output as complete lines, from its reader thread to the turn's thread.
// Bounded: a flood of output stops the reader (and so the agent, on its full pipe), not our memory.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace aruv {

inline constexpr size_t kOutputLineCapacity = 256;

class OutputLines {
 public:
  explicit OutputLines(size_t capacity = kOutputLineCapacity) : capacity_(capacity) {}

  // Producer: waits while the queue is full; false once the consumer has gone.
  bool push(std::string line);
  // Producer: no more lines.
  void close();

  enum class Taken { Line, Nothing, Finished };
  // Consumer: a line, or Nothing after `wait` without one; Finished once closed and empty.
  Taken take(std::string& line, std::chrono::milliseconds wait);
  // Consumer: gone; a waiting producer is released.
  void abandon();

 private:
  const size_t capacity_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  bool closed_ = false;
  bool abandoned_ = false;
};

}  // namespace aruv
