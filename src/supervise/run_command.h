#pragma once
// A time-limited command in a slot of the process pool, for agent CLI commands whose output
// the host needs (the Cursor CLI's server list, for one).
#include <chrono>
#include <string>

#include "platform/process.h"
#include "supervise/drain_window.h"
#include "supervise/process_pool.h"
#include "util/result.h"

namespace aruv {

struct CommandOutput {
  bool success = false;  // exited with code 0
  std::string output;    // standard output, at most 4 MiB, invalid UTF-8 replaced
};

inline constexpr size_t kMaxCommandOutput = 4 * 1024 * 1024;

// Runs the command (program, arguments, working folder, environment; the pipes are set here)
// until it exits or `timeout` passes; after the exit, output is read for the drain window.
// Failures: "Cannot run the command right now. Try again shortly.", the pool's spawn messages,
// "The command did not finish in time.". `use` picks the pool's slots it runs in.
Result<CommandOutput> run_command(ProcessPool& pool, platform::ProcessSpec command, std::chrono::milliseconds timeout,
                                  const DrainTimings& drain = {}, SlotUse use = SlotUse::Shared);

}  // namespace aruv
