#pragma once
// Once a child has exited, its output is still read until it has been quiet for a while, or for
// a longer while at most: something the child started may hold the output open for good, and
// the exit code, not that holder, decides how the run ended. The longer while counts only time
// in which the output could be read: while the caller is busy with a line (its own reader has
// stopped reading), what waits in the pipe is the child's, not a holder's.
#include <algorithm>
#include <chrono>
#include <optional>

namespace aruv {

struct DrainTimings {
  std::chrono::milliseconds quiet{500};
  std::chrono::milliseconds max{5000};
};

class DrainWindow {
 public:
  using Clock = std::chrono::steady_clock;

  DrainWindow(const DrainTimings& timings, Clock::time_point start) : timings_(timings), last_output_(start) {}

  void output(Clock::time_point at) { last_output_ = at; }
  // The first call counts.
  void exited(Clock::time_point at) {
    if (!exit_) exit_ = at;
  }
  bool exit_seen() const { return exit_.has_value(); }
  // The caller was busy with a line from `from` to `to`; after the exit that time is not read time.
  void held(Clock::time_point from, Clock::time_point to) {
    if (exit_ && to > std::max(from, *exit_)) held_ += to - std::max(from, *exit_);
  }

  bool over(Clock::time_point now) const {
    if (!exit_) return false;
    if (now - *exit_ - held_ >= timings_.max) return true;
    return now - *exit_ >= timings_.quiet && now - last_output_ >= timings_.quiet;
  }
  // The earliest moment over() can turn true without more output; only once the exit is seen.
  Clock::time_point closes_at() const {
    return std::min(*exit_ + held_ + timings_.max, std::max(*exit_, last_output_) + timings_.quiet);
  }

 private:
  DrainTimings timings_;
  Clock::time_point last_output_;
  std::optional<Clock::time_point> exit_;
  Clock::duration held_{};
};

}  // namespace aruv
