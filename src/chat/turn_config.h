#pragma once
// The files a turn's agent reads before it starts, written as its adapter's server delivery
// takes the selected servers.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "agents/codex_adapter.h"
#include "chat/chat_turn.h"
#include "library/snapshot.h"
#include "util/result.h"

namespace aruv {

// The selected servers in every form a delivery may take; `env` is this program's environment,
// for servers passed on the command line.
TurnServers offered_servers(std::span<const McpServerDefinition> servers, EnvLookup env);

// Files of the turn's own go in `folder`, registered with the turn before they are written and
// removed when the turn ends. The path the agent is given, or "Stopped." when the turn was
// stopped before its files could be registered.
Result<std::string> write_turn_files(const AgentAdapter& agent, const std::string& folder, std::string_view chat_id,
                                     const std::string& executable, std::span<const McpServerDefinition> servers,
                                     ChatTurn& turn);

}  // namespace aruv
