#pragma once
// The record of one running turn, shared by the running-turns table, the turn's thread and
// whoever stops it; and the two ways a turn is ended from outside.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "platform/process.h"

namespace aruv {

struct ChatTurn {
  explicit ChatTurn(std::optional<std::string> id) : turn_id(std::move(id)) {}

  const std::optional<std::string> turn_id;

  std::mutex process_lock;
  std::optional<platform::Process> process;  // the agent, once spawned; kept until the record goes

  std::mutex file_lock;
  std::optional<std::string> file;  // per-turn MCP file or plugin folder to remove at the end

  // Once set, stays set: no spawn after it, and a turn without "done" reports "Stopped.".
  std::atomic<bool> stop_requested{false};
};

// Sets the stop flag and kills the agent's whole process tree, if it was started.
void stop_turn(ChatTurn& turn);

// stop_turn, then removes the per-turn file. The path stays in the slot: removing it again
// is harmless, and a file written after this call is still removed when the turn ends.
void cleanup_turn(ChatTurn& turn);

// Removes the turn's per-turn file or folder if one is registered; failures are ignored.
void remove_turn_file(ChatTurn& turn);

}  // namespace aruv
