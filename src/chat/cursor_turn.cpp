/*
 * Reserves a randomly named plugin folder for one turn and fills it while holding the turn's file
 * lock.
 */
#include "chat/cursor_turn.h"

#include "agents/cursor_plugin.h"
#include "auth/token.h"
#include "platform/dirs.h"

namespace aruv {

Result<std::string> prepare_cursor_plugin(ChatTurn& turn, const std::string& folder, std::string_view chat_id,
                                          std::string_view executable_path) {
  auto hex = random_hex();
  ARUV_TRY(hex);
  const std::string turn_folder = platform::join_path(folder, "mcp-turn-" + *hex);
  std::lock_guard<std::mutex> guard(turn.file_lock);
  // cleanup_turn raises the flag before it takes this lock, so it either finds the path
  // registered, after the writing has ended, or makes this check fail.
  if (turn.stop_requested.load()) return make_error("Stopped.");
  turn.file = turn_folder;
  const std::string plugin = platform::join_path(turn_folder, "aruv");
  const std::optional<std::string_view> turn_id =
      turn.turn_id ? std::optional<std::string_view>(*turn.turn_id) : std::nullopt;
  ARUV_TRY(write_cursor_plugin(plugin, chat_id, turn_id, executable_path));
  return plugin;
}

}  // namespace aruv
