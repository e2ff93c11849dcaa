#include "chat/cursor_turn.h"

#include "agents/cursor_plugin.h"
#include "auth/token.h"
#include "platform/dirs.h"

namespace aruv {

Result<std::string> prepare_cursor_plugin(ChatTurn& turn, const std::string& folder, std::string_view chat_id,
                                          std::string_view executable_path) {
  auto hex = random_hex();
  if (!hex) return std::move(hex).take_error();
  const std::string turn_folder = platform::join_path(folder, "mcp-turn-" + *hex);
  std::lock_guard<std::mutex> guard(turn.file_lock);
  if (turn.stop_requested.load()) return make_error("Stopped.");
  turn.file = turn_folder;
  const std::string plugin = platform::join_path(turn_folder, "aruv");
  const std::optional<std::string_view> turn_id =
      turn.turn_id ? std::optional<std::string_view>(*turn.turn_id) : std::nullopt;
  if (auto written = write_cursor_plugin(plugin, chat_id, turn_id, executable_path); !written)
    return std::move(written).take_error();
  return plugin;
}

}  // namespace aruv
