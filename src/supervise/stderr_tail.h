#pragma once
// The first 64 KiB of a child's error output, for the message of a failure; the reader keeps
// draining past that so the child never blocks on a full pipe.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace aruv {

inline constexpr size_t kStderrKept = 65536;

class StderrTail {
 public:
  // Keeps what fits under kStderrKept, drops the rest.
  void append(std::string_view bytes);
  // The reader has ended.
  void finish();
  // True when the reader ended within `wait`.
  bool wait_finished(std::chrono::milliseconds wait);
  std::string take();

 private:
  std::mutex lock_;
  std::condition_variable finished_signal_;
  std::string bytes_;
  bool finished_ = false;
};

// The kept error output as the turn's excerpt: when it reached the cap, cut before its last
// line feed (nothing when it has none), then decoded as UTF-8 with replacement.
std::string stderr_excerpt(std::string_view kept);

}  // namespace aruv
