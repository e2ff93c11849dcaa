#pragma once
// Writing the MCP configuration file a turn's agent reads.
#include <string>
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "chat/chat_turn.h"
#include "library/snapshot.h"
#include "util/result.h"

namespace aruv {

// Turns that take their servers from an MCP file and have some selected get a file of their own
// in `folder`, registered with the turn before it is written and removed when the turn ends;
// every other turn shares mcp.json, which names only our server. The path the agent is given, or
// "Stopped." when the turn was stopped before its file could be registered.
Result<std::string> write_turn_config(ServerDelivery delivery, const std::string& folder, const std::string& executable,
                                      const std::vector<McpServerDefinition>& servers, ChatTurn& turn);

// The files a turn's agent reads, as its adapter takes servers: the plugin folder (see
// cursor_turn.h) or the MCP file above. The path the agent is given.
Result<std::string> write_turn_files(ServerDelivery delivery, const std::string& folder, std::string_view chat_id,
                                     const std::string& executable, const std::vector<McpServerDefinition>& servers,
                                     ChatTurn& turn);

}  // namespace aruv
