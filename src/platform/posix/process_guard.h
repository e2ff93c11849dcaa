#pragma once
// A small guard process that outlives a killed host just long enough to kill what the host
// started: the cgroups of its trees, the process groups of the children still registered, the
// adoptees the host has seen, and every process with the host's tree marker, all stopped first.
// The parent-death signal reaches only the children themselves; the guard reaches the rest.
#include <sys/types.h>

namespace aruv::platform {

// Starts the guard once, before the first child; later calls do nothing. Best effort: without a
// guard (fork failed) the parent-death signal still applies.
void guard_start();
// A child's process group. Forgotten before the group's leader is reaped, so the guard never
// kills a reused group id.
void guard_watch(pid_t group);
void guard_forget(pid_t group);
// An orphan of our trees that came back to us; forgotten before it is reaped.
void guard_watch_adoptee(pid_t pid);
void guard_forget_adoptee(pid_t pid);
// A tree's cgroup (its folder `dir`, named `name` in the folder of tree cgroups); forgotten once
// the folder is removed.
void guard_watch_cgroup(int dir, const char* name);
void guard_forget_cgroup(const char* name);

}  // namespace aruv::platform
