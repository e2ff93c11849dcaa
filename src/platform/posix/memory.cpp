#include "platform/memory.h"

#include <malloc.h>

namespace aruv::platform {

void release_free_memory() { (void)::malloc_trim(0); }

}  // namespace aruv::platform
