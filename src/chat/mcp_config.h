#pragma once
// The selected servers as an MCP file holds them, beside our browser server.
#include <span>
#include <string>

#include "agents/mcp_file.h"
#include "library/snapshot.h"
#include "util/json.h"

namespace aruv {

// {name: entry} with the servers as the user wrote them (environment references left for the
// agent to expand); HTTP and SSE entries name their transport.
Json server_entries(std::span<const McpServerDefinition> servers);

// The MCP file of a turn with these servers; ours wins a clash of names.
Json turn_mcp_config(const std::string& executable_path, std::span<const McpServerDefinition> servers);

}  // namespace aruv
