/*
 * Limits glibc malloc to two arenas and, on request, hands free heap memory back to the system.
 */
#include "platform/memory.h"

#include <malloc.h>

namespace aruv::platform {

void tune_allocator() { (void)::mallopt(M_ARENA_MAX, 2); }

void release_free_memory() { (void)::malloc_trim(0); }

}  // namespace aruv::platform
