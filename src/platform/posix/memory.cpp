#include "platform/memory.h"

#include <malloc.h>

namespace aruv::platform {

namespace {

// Fixed thresholds, where glibc's own move with the sizes it sees: a reply of a few MiB (a
// screenshot) is then served from the heap and its pages are reused by the next one, instead
// of being mapped, faulted in and unmapped for each. What a burst leaves is given back by
// release_free_memory.
constexpr int kMapAbove = 64 << 20;
constexpr int kTrimAbove = 128 << 20;

}  // namespace

void tune_allocator() {
  (void)::mallopt(M_ARENA_MAX, 1);
  (void)::mallopt(M_MMAP_THRESHOLD, kMapAbove);
  (void)::mallopt(M_TRIM_THRESHOLD, kTrimAbove);
}

void release_free_memory() { (void)::malloc_trim(0); }

}  // namespace aruv::platform
