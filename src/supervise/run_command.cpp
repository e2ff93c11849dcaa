#include "supervise/run_command.h"

#include "supervise/child_streams.h"
#include "util/utf8.h"

namespace aruv {

Result<CommandOutput> run_command(ProcessPool& pool, platform::ProcessSpec command, std::chrono::milliseconds timeout,
                                  const DrainTimings& drain, SlotUse use) {
  auto slot = PoolSlot::acquire(pool, use);
  if (!slot) return make_error("Cannot run the command right now. Try again shortly.");
  command.stdin_mode = platform::StdioMode::Pipe;
  command.stdout_mode = platform::StdioMode::Pipe;
  command.stderr_mode = platform::StdioMode::Pipe;
  const auto deadline = ChildStreams::Clock::now() + timeout;
  auto pipes = pool.spawn_in_slot(slot->key(), command);
  if (!pipes) return std::move(pipes).take_error();

  StreamLimits limits;
  limits.output_cap = kMaxCommandOutput;
  limits.line_cap = kMaxCommandOutput;
  const auto key = slot->key();
  auto streams = ChildStreams::start(
      std::move(*pipes), [&pool, key](std::chrono::milliseconds wait) { return pool.wait_for_child(key, wait); },
      limits);
  if (!streams) return std::move(streams).take_error();  // the slot's release kills the tree
  (*streams)->close_input();
  std::string output;
  auto exit = (*streams)->read_to_exit([&](std::string& line) { output += line; }, deadline, drain);
  // Killing the tree ends the exit watch; finishing the streams ends the readers even if a
  // process out of our reach holds an end of the pipes.
  slot->release();
  (*streams)->finish();
  if (!exit) return std::move(exit).take_error();
  if (!*exit) return make_error("The command did not finish in time.");
  return CommandOutput{(*exit)->success(), utf8_lossy(output)};
}

}  // namespace aruv
