#pragma once
// Items handed from producer threads to a consumer, bounded in items and in bytes: a full queue
// holds its producers (or refuses them, for those that must not wait), not our memory. An item
// larger than the byte bound passes alone. close() is the producers' end: what was queued
// before it is still taken, then the taker learns that nothing more comes. abandon() is the
// consumer's: what is queued is dropped and every producer is released and refused.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace aruv {

// The bytes a text holds, for the byte bound.
struct TextBytes {
  size_t operator()(const std::string& text) const { return text.size(); }
};

template <typename T, typename Bytes = TextBytes>
class BoundedQueue {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Taken { Item, Nothing, Ended };

  // 0: no bound of that kind.
  explicit BoundedQueue(size_t capacity = 0, size_t byte_capacity = 0)
      : capacity_(capacity), byte_capacity_(byte_capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Producer: waits while the queue is full; false once closed or abandoned.
  bool push(T item) {
    std::unique_lock<std::mutex> guard(lock_);
    return push_locked(std::move(item), guard);
  }

  // Producer: as push(), but false at once when the queue holds `capacity` items (bytes do not count).
  bool try_push(T item) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open() || count_full()) return false;
    append(std::move(item));
    return true;
  }

  // Producer: as push(), but first offers the item to `join(last, item)` with the last queued
  // item, while the byte bound has room; true from it means it took the item in.
  template <typename Join>
  bool push_joining(T item, Join&& join) {
    std::unique_lock<std::mutex> guard(lock_);
    if (open() && !items_.empty() && (byte_capacity_ == 0 || bytes_ < byte_capacity_)) {
      T& last = items_.back();
      const size_t before = bytes_of_(last);
      if (join(last, item)) {
        bytes_ += bytes_of_(last) - before;
        return true;
      }
    }
    return push_locked(std::move(item), guard);
  }

  // Producer: as try_push(), but when nothing is queued or held by the consumer, `now(item)`
  // may handle the item itself, under the queue's lock, so that nothing pushed later goes
  // before it; it returns true when it did. False when refused.
  template <typename Now>
  bool try_push_or_handle(T item, Now&& now) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open() || count_full()) return false;
    if (items_.empty() && !held_ && now(item)) return true;
    append(std::move(item));
    return true;
  }

  // Producer: nothing more comes.
  void close() {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    changed_.notify_all();
  }

  // Consumer: gone; what is queued is dropped and producers are released.
  void abandon() {
    std::lock_guard<std::mutex> guard(lock_);
    abandoned_ = true;
    items_.clear();
    bytes_ = 0;
    changed_.notify_all();
  }

  // The current or next take without an item returns Nothing at once: something else the
  // consumer waits for has happened.
  void wake() {
    std::lock_guard<std::mutex> guard(lock_);
    woken_ = true;
    changed_.notify_all();
  }

  // Consumer: the next item, waiting up to `wait` (until `deadline`; or as long as it takes).
  // Ended once closed and empty.
  Taken take(T& item, std::chrono::milliseconds wait) { return take_until(item, Clock::now() + wait); }
  Taken take_until(T& item, Clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(lock_);
    return take_locked(item, guard, &deadline);
  }
  std::optional<T> take() {
    std::unique_lock<std::mutex> guard(lock_);
    T item;
    if (take_locked(item, guard, nullptr) != Taken::Item) return std::nullopt;
    return item;
  }

  // Consumer: every queued item at once, at most `most` (appended to `into`, in order), under
  // one hold of the lock and with one wake of the producers; otherwise as take(). The consumer
  // holds them until its next take: wait_idle() counts them as not yet handled.
  Taken take_all(std::deque<T>& into, std::chrono::milliseconds wait, size_t most = SIZE_MAX) {
    std::unique_lock<std::mutex> guard(lock_);
    const auto deadline = Clock::now() + wait;
    return take_all_locked(into, guard, &deadline, most);
  }
  Taken take_all(std::deque<T>& into, size_t most = SIZE_MAX) {
    std::unique_lock<std::mutex> guard(lock_);
    return take_all_locked(into, guard, nullptr, most);
  }

  // Until nothing is queued and the consumer holds nothing, or it has gone, at most `limit`;
  // false when the limit passed first.
  bool wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return (items_.empty() && !held_) || abandoned_; });
  }

  bool closed() const {
    std::lock_guard<std::mutex> guard(lock_);
    return closed_;
  }
  bool abandoned() const {
    std::lock_guard<std::mutex> guard(lock_);
    return abandoned_;
  }
  // Producers held by a full queue now.
  size_t producers_waiting() const {
    std::lock_guard<std::mutex> guard(lock_);
    return producers_waiting_;
  }

 private:
  // Lock held throughout.
  bool open() const { return !closed_ && !abandoned_; }
  bool count_full() const { return capacity_ != 0 && items_.size() >= capacity_; }
  bool full() const { return count_full() || (byte_capacity_ != 0 && !items_.empty() && bytes_ >= byte_capacity_); }

  bool push_locked(T item, std::unique_lock<std::mutex>& guard) {
    if (full() && open()) {
      ++producers_waiting_;
      changed_.wait(guard, [&] { return !full() || !open(); });
      --producers_waiting_;
    }
    if (!open()) return false;
    append(std::move(item));
    return true;
  }

  void append(T item) {
    // Only a consumer facing an empty queue waits; waking it for every item costs a switch each.
    const bool was_empty = items_.empty();
    bytes_ += bytes_of_(item);
    items_.push_back(std::move(item));
    if (was_empty) changed_.notify_all();
  }

  // Waits for an item; what to return when none came.
  std::optional<Taken> wait_for_items(std::unique_lock<std::mutex>& guard, const Clock::time_point* deadline) {
    if (held_) {
      held_ = false;
      if (items_.empty()) changed_.notify_all();  // a wait_idle() waiter
    }
    auto ready = [&] { return !items_.empty() || closed_ || woken_; };
    if (deadline) changed_.wait_until(guard, *deadline, ready);
    else changed_.wait(guard, ready);
    if (!items_.empty()) return std::nullopt;
    if (closed_) return Taken::Ended;
    woken_ = false;
    return Taken::Nothing;
  }

  Taken take_locked(T& item, std::unique_lock<std::mutex>& guard, const Clock::time_point* deadline) {
    if (auto none = wait_for_items(guard, deadline)) return *none;
    // Only a producer facing a full queue waits.
    const bool was_full = full();
    item = std::move(items_.front());
    items_.pop_front();
    bytes_ -= bytes_of_(item);
    if (was_full) changed_.notify_all();
    return Taken::Item;
  }

  Taken take_all_locked(std::deque<T>& into, std::unique_lock<std::mutex>& guard, const Clock::time_point* deadline,
                        size_t most) {
    if (auto none = wait_for_items(guard, deadline)) return *none;
    const bool was_full = full();
    if (into.empty() && items_.size() <= most) {
      into.swap(items_);
      bytes_ = 0;
    } else {
      for (size_t n = 0; n < most && !items_.empty(); ++n) {
        bytes_ -= bytes_of_(items_.front());
        into.push_back(std::move(items_.front()));
        items_.pop_front();
      }
    }
    held_ = true;
    if (was_full) changed_.notify_all();
    return Taken::Item;
  }

  const size_t capacity_;
  const size_t byte_capacity_;
  Bytes bytes_of_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<T> items_;
  size_t bytes_ = 0;
  size_t producers_waiting_ = 0;
  bool closed_ = false;
  bool abandoned_ = false;
  bool woken_ = false;
  bool held_ = false;  // the consumer took items with take_all and has not come back
};

}  // namespace aruv
