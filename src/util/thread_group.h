#pragma once
// The owner of a set of long-lived threads (connections, watchdogs, request workers): starts
// them, tells them to stop, and joins them within a deadline. Every thread is joined, never
// detached while it runs: mingw's thread library can start a new thread on a freed start record
// when detached threads end in quick succession. Finished threads are joined as new ones start.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "util/result.h"

namespace aruv {

// A stop flag that sleeping threads can wait on.
class StopSignal {
 public:
  void request_stop();
  bool stop_requested() const;
  // Sleeps up to `limit`; true when stop was requested (at once, or meanwhile).
  bool wait_for(std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool stop_ = false;
};

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  // Joins every thread, waiting as long as it takes: call join_all with a deadline first.
  ~ThreadGroup();

  // Starts `body` on a new thread; the system's reason when no thread could be started.
  // Refused once stopping has begun.
  Status start(std::function<void()> body);

  // Sets the stop signal; threads check it or wait on it. Further starts are refused.
  void request_stop();
  const StopSignal& stop_signal() const { return stop_; }

  // Waits until every thread has ended, at most `limit`, and joins them. True when none is left.
  bool join_all(std::chrono::milliseconds limit);

  size_t running();

 private:
  struct Member {
    std::thread thread;
    bool done = false;
  };
  // Takes the finished members out of the list; they are joined outside the lock.
  std::list<Member> take_finished();

  StopSignal stop_;
  std::mutex lock_;
  std::condition_variable member_done_;
  std::list<Member> members_;
};

}  // namespace aruv
