#pragma once
// A small guard process that outlives a killed host just long enough to kill the process
// groups of the children still registered with it. The parent-death signal reaches only the
// children themselves; the guard reaches what they started.
#include <sys/types.h>

namespace aruv::platform {

// Best effort: without a guard (fork failed) the parent-death signal still applies.
void guard_watch(pid_t group);
// Before the group's leader is reaped, so the guard never kills a reused group id.
void guard_forget(pid_t group);

}  // namespace aruv::platform
