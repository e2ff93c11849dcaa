#pragma once
// A child's standard output as complete lines, from its reader thread to the thread that uses
// them: a bounded queue of texts, in lines and in bytes. A flood of output stops the reader (and
// so the child, on its full pipe), not our memory. A line larger than the byte bound passes alone.
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

#include "util/bounded_queue.h"

namespace aruv {

// One output line beyond this is cut; the rest of it is read and dropped.
inline constexpr size_t kMaxOutputLine = 16u << 20;
inline constexpr size_t kOutputLineCapacity = 256;
inline constexpr size_t kOutputByteCapacity = 32u << 20;

class OutputLines {
 public:
  explicit OutputLines(size_t capacity = kOutputLineCapacity, size_t byte_capacity = kOutputByteCapacity)
      : queue_(capacity, byte_capacity) {}

  // Producer: waits while the queue is full; false once the consumer has gone.
  bool push(std::string line) { return queue_.push(std::move(line)); }
  // Producer: no more lines.
  void close() { queue_.close(); }

  enum class Taken { Line, Nothing, Finished };
  // Consumer: a line, or Nothing after `wait` without one (or at once after a wake()); Finished
  // once closed and empty.
  Taken take(std::string& line, std::chrono::milliseconds wait) { return taken(queue_.take(line, wait)); }
  // Consumer: every queued line at once (appended to `into`, in order), under one hold of the
  // lock and with one wake of the producer; otherwise as take().
  Taken take_all(std::deque<std::string>& into, std::chrono::milliseconds wait) {
    return taken(queue_.take_all(into, wait));
  }
  // The current or next take() without a line returns Nothing at once: something else the
  // consumer waits for (the child's exit) has happened.
  void wake() { queue_.wake(); }
  // Consumer: gone; a waiting producer is released.
  void abandon() { queue_.abandon(); }
  // A producer held by a full queue now.
  bool producer_waiting() { return queue_.producers_waiting() != 0; }

 private:
  using Queue = BoundedQueue<std::string>;
  static Taken taken(Queue::Taken t) {
    return t == Queue::Taken::Item ? Taken::Line : t == Queue::Taken::Ended ? Taken::Finished : Taken::Nothing;
  }
  Queue queue_;
};

}  // namespace aruv
