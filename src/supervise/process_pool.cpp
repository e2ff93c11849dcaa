#include "supervise/process_pool.h"

namespace aruv {

ProcessPool::~ProcessPool() { shutdown(); }

std::optional<ProcessPool::SlotKey> ProcessPool::acquire_slot(SlotUse use) {
  std::unique_lock<std::mutex> guard(lock_);
  Lane& slots = lane(use);
  if (slots.waiting >= kMaxWaiting) return std::nullopt;
  ++slots.waiting;
  for (;;) {
    if (shutting_down_) {
      --slots.waiting;
      return std::nullopt;
    }
    if (slots.active < slots.capacity) {
      ++slots.active;
      --slots.waiting;
      held_.emplace(next_key_, use);
      return next_key_++;
    }
    slots.wake_up.wait(guard);
  }
}

Result<platform::ChildPipes> ProcessPool::spawn_in_slot(SlotKey key, const platform::ProcessSpec& command) {
  // Spawning under the lock: a shutdown either comes first and refuses, or finds the child registered.
  std::lock_guard<std::mutex> guard(lock_);
  if (shutting_down_) return make_error("Aruv Browser is shutting down.");
  if (!held_.count(key) || entries_.count(key)) return make_error("Cannot start the server.");
  auto spawned = platform::Process::spawn(command);
  // The system's reason is not shown.
  if (!spawned) return make_error("Cannot start the server.");
  auto supervised = std::make_shared<Supervised>();
  supervised->process = std::move(spawned).value();
  platform::ChildPipes pipes = supervised->process.take_pipes();
  entries_.emplace(key, std::move(supervised));
  return pipes;
}

std::shared_ptr<ProcessPool::Supervised> ProcessPool::entry(SlotKey key) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

Result<std::optional<platform::ExitStatus>> ProcessPool::wait_for_child(SlotKey key, std::chrono::milliseconds timeout) {
  auto supervised = entry(key);
  if (!supervised) return make_error("The process is gone.");
  // Not under the entry's lock: the kill of a release or shutdown must go ahead meanwhile. The
  // process's own calls may come from several threads at once.
  return supervised->process.wait_for(timeout);
}

void ProcessPool::release_slot(SlotKey key) {
  std::shared_ptr<Supervised> supervised;
  SlotUse use = SlotUse::Shared;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A key released twice, or never issued, frees nothing.
    auto held = held_.find(key);
    if (held == held_.end()) return;
    use = held->second;
    held_.erase(held);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      supervised = std::move(it->second);
      entries_.erase(it);
    }
  }
  if (supervised) {
    std::lock_guard<std::mutex> guard(supervised->lock);
    supervised->process.kill_tree();
  }
  std::lock_guard<std::mutex> guard(lock_);
  Lane& slots = lane(use);
  --slots.active;
  slots.wake_up.notify_one();
}

void ProcessPool::shutdown() {
  std::lock_guard<std::mutex> guard(lock_);
  shutting_down_ = true;
  // The entries stay until their holders release them.
  for (auto& [key, supervised] : entries_) {
    std::lock_guard<std::mutex> entry_guard(supervised->lock);
    supervised->process.kill_tree();
  }
  shared_.wake_up.notify_all();
  listing_.wake_up.notify_all();
}

size_t ProcessPool::active() const {
  std::lock_guard<std::mutex> guard(lock_);
  return shared_.active;
}

size_t ProcessPool::waiting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return shared_.waiting;
}

std::optional<PoolSlot> PoolSlot::acquire(ProcessPool& pool, SlotUse use) {
  auto key = pool.acquire_slot(use);
  if (!key) return std::nullopt;
  return PoolSlot(pool, *key);
}

PoolSlot::PoolSlot(PoolSlot&& other) noexcept : pool_(other.pool_), key_(other.key_) { other.pool_ = nullptr; }

PoolSlot::~PoolSlot() { release(); }

void PoolSlot::release() {
  if (!pool_) return;
  pool_->release_slot(key_);
  pool_ = nullptr;
}

}  // namespace aruv
