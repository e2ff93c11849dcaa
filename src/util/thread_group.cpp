#include "util/thread_group.h"

#include <system_error>

namespace aruv {

void StopSignal::request_stop() {
  std::lock_guard<std::mutex> guard(lock_);
  stop_ = true;
  changed_.notify_all();
}

bool StopSignal::stop_requested() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stop_;
}

bool StopSignal::wait_for(std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, limit, [&] { return stop_; });
}

std::list<ThreadGroup::Member> ThreadGroup::take_finished() {
  std::list<Member> finished;
  for (auto it = members_.begin(); it != members_.end();) {
    auto next = std::next(it);
    if (it->done) finished.splice(finished.end(), members_, it);
    it = next;
  }
  return finished;
}

Status ThreadGroup::start(std::function<void()> body) {
  std::list<Member> finished;
  {
    std::lock_guard<std::mutex> guard(lock_);
    finished = take_finished();
  }
  for (auto& m : finished) m.thread.join();

  if (stop_.stop_requested()) return make_error("Aruv Browser is shutting down.");
  std::lock_guard<std::mutex> guard(lock_);
  auto slot = members_.emplace(members_.end());
  try {
    // The thread marks itself done under the lock, so never before its handle is stored.
    slot->thread = std::thread([this, slot, body = std::move(body)] {
      body();
      std::lock_guard<std::mutex> guard(lock_);
      slot->done = true;
      member_done_.notify_all();
    });
    return {};
  } catch (const std::system_error& e) {
    members_.erase(slot);
    return make_error(e.what());
  }
}

void ThreadGroup::request_stop() { stop_.request_stop(); }

bool ThreadGroup::join_all(std::chrono::milliseconds limit) {
  std::list<Member> finished;
  bool all = false;
  {
    std::unique_lock<std::mutex> guard(lock_);
    member_done_.wait_for(guard, limit, [&] {
      for (const auto& m : members_) {
        if (!m.done) return false;
      }
      return true;
    });
    finished = take_finished();
    all = members_.empty();
  }
  for (auto& m : finished) m.thread.join();
  return all;
}

size_t ThreadGroup::running() {
  std::lock_guard<std::mutex> guard(lock_);
  size_t count = 0;
  for (const auto& m : members_) count += m.done ? 0 : 1;
  return count;
}

ThreadGroup::~ThreadGroup() {
  for (auto& m : members_) {
    // The group may be destroyed by one of its own threads, when that thread held the last
    // reference to the group's owner (a body is destroyed after its thread is marked done).
    if (m.thread.get_id() == std::this_thread::get_id()) {
      m.thread.detach();
    } else {
      m.thread.join();
    }
  }
}

}  // namespace aruv
