#pragma once
// Giving freed memory back to the system.
namespace aruv::platform {

// The allocator keeps freed memory for reuse, per thread arena; after a burst of large
// messages that can be hundreds of MiB nobody will use again. Costs a walk of the heap:
// call it after large messages, not after every one.
void release_free_memory();

}  // namespace aruv::platform
