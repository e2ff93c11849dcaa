#pragma once
// Writing the MCP configuration file a turn's agent reads.
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_turn.h"
#include "library/snapshot.h"
#include "util/result.h"

namespace aruv {

// Claude turns with selected servers get a file of their own in `folder`, registered with the
// turn before it is written and removed when the turn ends; every other turn shares mcp.json,
// which names only our server. The path the agent is given, or "Stopped." when the turn was
// stopped before its file could be registered.
Result<std::string> write_turn_config(std::string_view agent, const std::string& folder, const std::string& executable,
                                      const std::vector<McpServerDefinition>& servers, ChatTurn& turn);

}  // namespace aruv
