/*
 * Writes the MCP file and returns its path: a shared one naming only the browser server, or a
 * randomly named one that also holds the turn's servers.
 */
#include "chat/turn_config.h"

#include "auth/token.h"
#include "chat/mcp_config.h"
#include "platform/dirs.h"

namespace aruv {

Result<std::string> write_turn_config(std::string_view agent, const std::string& folder, const std::string& executable,
                                      const std::vector<McpServerDefinition>& servers, ChatTurn& turn) {
  if (agent != "claude" || servers.empty()) {
    const std::string path = platform::join_path(folder, "mcp.json");
    // The content depends only on the executable path, so turns of one program that share this
    // file write the same bytes.
    ARUV_TRY(write_mcp_config(path, browser_mcp_config(executable)));
    return path;
  }
  auto hex = random_hex();
  ARUV_TRY(hex);
  const std::string path = platform::join_path(folder, "mcp-turn-" + *hex + ".json");
  {
    // Registered before it exists, so that a stop or a shutdown from now on removes it.
    std::lock_guard lock(turn.file_lock);
    if (turn.stop_requested) return make_error("Stopped.");
    turn.file = path;
  }
  // The lock is already free, so a cleanup may run before this write; the registered path lets a
  // later removal find the file.
  ARUV_TRY(write_mcp_config(path, turn_mcp_config(executable, servers)));
  return path;
}

}  // namespace aruv
