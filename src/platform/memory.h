#pragma once
// Giving freed memory back to the system.
namespace aruv::platform {

// Called once at start-up. glibc gives each busy thread an arena of its own, up to eight per
// core, and memory freed in one stays there; with dozens of connection threads that kept
// hundreds of MiB after a burst of large lines, and malloc_trim never shrinks the top of a
// thread's arena. One arena (small blocks still come from each thread's own cache): then
// release_free_memory gives back everything freed. Large buffers come from the heap and stay
// for reuse (no page faults per big message) until it is called.
void tune_allocator();

// The allocator keeps freed memory for reuse, per thread arena; after a burst of large
// messages that can be hundreds of MiB nobody will use again. Costs a walk of the heap:
// call it after large messages, not after every one.
void release_free_memory();

}  // namespace aruv::platform
