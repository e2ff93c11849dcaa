#pragma once
// The MCP configuration file an agent reads: our browser server, started as `aruv-browser mcp`,
// beside the selected servers.
#include <string>

#include "util/json.h"
#include "util/result.h"

namespace aruv {

// {"mcpServers": {"aruv-browser": {"args": ["mcp"], "command": executable}}}
Json browser_mcp_config(const std::string& executable_path);

// The same with `entries` ({name: entry}) beside ours; ours wins a clash of names.
Json mcp_file_document(const std::string& executable_path, const Json& entries);

// Two-space indentation, keys in byte order; written whole through a rename, so a starting
// agent never reads half of a file another turn is writing.
Status write_mcp_config(const std::string& path, const Json& document);

}  // namespace aruv
