#pragma once
// The MCP configuration a turn's agent reads: our browser server, started as `aruv-browser mcp`.
#include <span>
#include <string>

#include "library/snapshot.h"

#include "util/json.h"
#include "util/result.h"

namespace aruv {

// {"mcpServers": {"aruv-browser": {"args": ["mcp"], "command": executable}}}
Json browser_mcp_config(const std::string& executable_path);

// The same with the selected servers as the user wrote them (environment references left for the
// agent to expand); HTTP and SSE entries name their transport. Ours wins a clash of names.
Json turn_mcp_config(const std::string& executable_path, std::span<const McpServerDefinition> servers);

// Two-space indentation, keys in byte order; written whole through a rename, so a starting
// agent never reads half of a file another turn is writing.
Status write_mcp_config(const std::string& path, const Json& document);

}  // namespace aruv
