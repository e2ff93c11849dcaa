#pragma once
// Texts handed from one thread to another, ended by close(): what was pushed before the close is
// still taken, then the taker learns that nothing more comes. Used between a child process's
// reader or writer thread and the thread that talks to the child. A bounded queue of texts that
// refuses rather than waits.
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "util/bounded_queue.h"

namespace aruv {

class TextQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // capacity 0: unbounded.
  explicit TextQueue(size_t capacity = 0) : queue_(capacity) {}

  // False once closed, or when the queue is full.
  bool push(std::string text) { return queue_.try_push(std::move(text)); }

  void close() { queue_.close(); }

  enum class Got { Text, Ended, TimedOut };

  // The next text, waiting until `deadline`.
  Got next(std::string& text, Clock::time_point deadline) {
    switch (queue_.take_until(text, deadline)) {
      case Queue::Taken::Item: return Got::Text;
      case Queue::Taken::Ended: return Got::Ended;
      case Queue::Taken::Nothing: break;
    }
    return Got::TimedOut;
  }

  // The next text, waiting as long as it takes; nullopt once closed and empty.
  std::optional<std::string> next() { return queue_.take(); }

  // Appends every text that has arrived, waiting up to `wait` for the first; false once closed
  // and empty.
  bool take_all(std::string& into, Clock::duration wait) {
    std::deque<std::string> texts;
    const auto taken = queue_.take_all(texts, std::chrono::ceil<std::chrono::milliseconds>(wait));
    for (const auto& text : texts) into += text;
    return taken != Queue::Taken::Ended && !queue_.closed();
  }

 private:
  using Queue = BoundedQueue<std::string>;
  Queue queue_;
};

}  // namespace aruv
