#include "platform/memory.h"

#include <windows.h>

namespace aruv::platform {

// The process heap is shared by all threads already.
void tune_allocator() {}

void release_free_memory() { (void)HeapCompact(GetProcessHeap(), 0); }

}  // namespace aruv::platform
