#pragma once
// What each system does for one child of Process (posix/process.cpp, win32/process.cpp).
// process.cpp keeps the rest once: the lock, the exit status seen first, whether the tree was
// killed, the pipes until taken, the waiting, and the trees left running. The calls below on
// one child come with Process's lock held, unless said otherwise.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/process.h"
#include "util/result.h"

namespace aruv::platform {

// What the system gives for one started child: on Linux its id and tree marker, on Windows its
// process and job handles.
struct OsChild;
struct OsChildDelete {
  void operator()(OsChild* child) const;
};
using OsChildPtr = std::unique_ptr<OsChild, OsChildDelete>;

struct StartedChild {
  OsChildPtr child;
  uint32_t pid = 0;
  ChildPipes pipes;
};

// Starts the child as process.h describes; the error text is the system's reason.
Result<StartedChild> start_child(const ProcessSpec& launch);

// The exit status once the child has ended; nothing while it runs. On Linux the child stays
// unreaped, so its group id cannot be reused before a kill.
Result<std::optional<ExitStatus>> peek_exit(OsChild& child);

// Kills the child and every process it started and waits for the child to end; the exit status
// seen at the end, if any. Once per child.
std::optional<ExitStatus> kill_child_tree(OsChild& child);

// The child has ended, its status seen, and the handle needs no more of it: on Linux it is
// reaped, so no zombie waits for the host's end.
void release_ended(OsChild& child);

// Whether anything of the child's tree still runs, from what the handle holds (never a look at
// every process). A tree of which nothing is known to run is not kept after its child ended.
bool tree_alive(OsChild& child);

// The host is ending, the kept trees are killed: what they left that no handle holds goes too
// (on Linux our adoptees and whatever carries our marker; on Windows each job held its own).
void kill_escaped_descendants();

// One wait for the child's end. Made before the first look without the lock, so that it follows
// this child even if another thread reaps it meanwhile.
class EndWait {
 public:
  virtual ~EndWait() = default;
  // Returns once the child has ended or some time has passed, at the latest at `deadline`; false
  // when the deadline had passed already and nothing was waited.
  virtual Result<bool> wait_until(std::chrono::steady_clock::time_point deadline) = 0;
};
std::unique_ptr<EndWait> watch_for_end(OsChild& child);

}  // namespace aruv::platform
