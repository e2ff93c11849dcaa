#pragma once
// The host-wide pool for short-lived helper processes (server probes, agent CLI commands):
// at most four run at once, at most 32 callers wait for a turn, every process is killed with
// its tree when its holder is done, and no new work starts once the host is shutting down.
// The Cursor model listing has one slot of its own besides: the agent list must not wait for,
// or be refused because of, probes of servers that never answer (each may take 30 s).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/process.h"
#include "util/result.h"

namespace aruv {

enum class SlotUse {
  Shared,        // probes and agent CLI commands
  ModelListing,  // the agent list's listing of models, one at a time
};

class ProcessPool {
 public:
  using SlotKey = uint64_t;

  static constexpr size_t kMaxActive = 4;
  static constexpr size_t kMaxWaiting = 32;

  ProcessPool() = default;
  ProcessPool(const ProcessPool&) = delete;
  ProcessPool& operator=(const ProcessPool&) = delete;
  // Kills what is still registered.
  ~ProcessPool();

  // Waits for a free slot of that use; nothing when 32 callers already wait for one or the pool is
  // shutting down.
  std::optional<SlotKey> acquire_slot(SlotUse use = SlotUse::Shared);

  // Starts the command in the slot and hands its pipes to the caller; the process stays here.
  // "Aruv Browser is shutting down." or "Cannot start the server.".
  Result<platform::ChildPipes> spawn_in_slot(SlotKey key, const platform::ProcessSpec& command);

  // Waits in the kernel, at most `timeout`, for the slot's process to end; a release or a
  // shutdown, which kill it, end the wait too.
  Result<std::optional<platform::ExitStatus>> wait_for_child(SlotKey key, std::chrono::milliseconds timeout);

  // Kills the slot's process tree, frees the slot and wakes one caller waiting for it. Every holder
  // calls it once, on every path (see PoolSlot).
  void release_slot(SlotKey key);

  // Refuses all later work, kills every registered process and wakes every waiting caller.
  void shutdown();

  // Of the shared slots.
  size_t active() const;
  size_t waiting() const;

 private:
  struct Supervised {
    std::mutex lock;
    platform::Process process;
  };

  std::shared_ptr<Supervised> entry(SlotKey key) const;

  // Held and waiting counts, and the wake-up, of each use's slots.
  struct Lane {
    size_t capacity;
    size_t active = 0;
    size_t waiting = 0;
    std::condition_variable wake_up;
  };
  Lane& lane(SlotUse use) { return use == SlotUse::Shared ? shared_ : listing_; }

  mutable std::mutex lock_;
  std::map<SlotKey, std::shared_ptr<Supervised>> entries_;
  std::map<SlotKey, SlotUse> held_;
  Lane shared_{kMaxActive};
  Lane listing_{1};
  SlotKey next_key_ = 1;
  bool shutting_down_ = false;
};

// A held slot that is released when it goes out of scope.
class PoolSlot {
 public:
  // Nothing when the pool refuses.
  static std::optional<PoolSlot> acquire(ProcessPool& pool, SlotUse use = SlotUse::Shared);

  PoolSlot(PoolSlot&& other) noexcept;
  PoolSlot& operator=(PoolSlot&&) = delete;
  PoolSlot(const PoolSlot&) = delete;
  ~PoolSlot();

  ProcessPool::SlotKey key() const { return key_; }
  // Releases now; later calls and the destructor do nothing.
  void release();

 private:
  PoolSlot(ProcessPool& pool, ProcessPool::SlotKey key) : pool_(&pool), key_(key) {}
  ProcessPool* pool_;
  ProcessPool::SlotKey key_;
};

}  // namespace aruv
