#pragma once
// A time-limited command in a slot of the process pool, for agent CLI commands whose output
// the host needs (the Cursor CLI's server list, for one).
#include <chrono>
#include <string>

#include "platform/process.h"
#include "probe/process_pool.h"
#include "util/result.h"

namespace aruv {

struct CommandOutput {
  bool success = false;  // exited with code 0
  std::string output;    // standard output, at most 4 MiB, invalid UTF-8 replaced
};

// The waits inside a run; tests shorten them.
struct RunCommandTimings {
  std::chrono::milliseconds chunk_wait{100};  // longest wait for the next piece of output
  std::chrono::milliseconds exit_poll{20};    // how often the child is looked at once its output has ended
  // After the exit, output is read until it has been quiet this long, or for drain_max at most:
  // something the command started may hold its output open for good.
  std::chrono::milliseconds drain_quiet{500};
  std::chrono::milliseconds drain_max{5000};
};

inline constexpr size_t kMaxCommandOutput = 4 * 1024 * 1024;

// Runs the command (program, arguments, working folder, environment; the pipes are set here)
// until it exits or `timeout` passes. Failures: "Cannot run the command right now. Try again
// shortly.", the pool's spawn messages, "The command did not finish in time.".
Result<CommandOutput> run_command(ProcessPool& pool, platform::ProcessSpec command, std::chrono::milliseconds timeout,
                                  const RunCommandTimings& timings = {});

}  // namespace aruv
