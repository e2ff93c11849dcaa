/*
 * Runs a command in a pool slot until exit or deadline and gathers its standard output; the slot
 * moves into the child, whose end releases it.
 */
#include "supervise/run_command.h"

#include "supervise/supervised_child.h"
#include "util/utf8.h"

namespace aruv {

Result<CommandOutput> run_command(ProcessPool& pool, platform::ProcessSpec command, std::chrono::milliseconds timeout,
                                  const DrainTimings& drain, SlotUse use) {
  auto slot = PoolSlot::acquire(pool, use);
  if (!slot) return make_error("Cannot run the command right now. Try again shortly.");
  command.stdin_mode = platform::StdioMode::Pipe;
  command.stdout_mode = platform::StdioMode::Pipe;
  command.stderr_mode = platform::StdioMode::Pipe;
  // Taken before the spawn, so a slow start uses up part of the timeout.
  const auto deadline = SupervisedChild::Clock::now() + timeout;
  ARUV_ASSIGN_OR_RETURN(auto child, SupervisedChild::spawn_in_slot(pool, std::move(*slot), command));

  StreamLimits limits;
  limits.output_cap = kMaxCommandOutput;
  limits.line_cap = kMaxCommandOutput;
  ARUV_TRY(child->start_streams(limits));
  child->close_input();
  std::string output;
  auto exit = child->read_to_exit([&](std::string& line) { output += line; }, deadline, drain);
  // Ended before the result is examined, so an error or a timeout also kills the tree at once.
  child->end();
  ARUV_TRY(exit);
  // An empty optional inside a good result means the deadline passed.
  if (!*exit) return make_error("The command did not finish in time.");
  return CommandOutput{(*exit)->success(), utf8_lossy(output)};
}

}  // namespace aruv
