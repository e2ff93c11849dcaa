#include "platform/memory.h"

#include <windows.h>

namespace aruv::platform {

void release_free_memory() { (void)HeapCompact(GetProcessHeap(), 0); }

}  // namespace aruv::platform
