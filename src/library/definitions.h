#pragma once
// MCP server entries of the agents' JSON and TOML files turned into definitions.
#include <optional>
#include <string>

#include "library/snapshot.h"
#include "util/json.h"

namespace aruv {

inline constexpr size_t kMaxServerNameBytes = 256;

// From "type", else "url" without "command" means http, else stdio.
Transport transport_of(const ServerFields& written);
Transport transport_of(const Json& raw);

// Appends at most one definition: skips past 100 servers, the host's own entry (Claude Code and
// Codex), over-long names (with a problem) and ids already listed. The scope is workspace exactly
// when a workspace folder is given.
void add_definition(AgentLibrary& library, const LibraryContext& context, const std::string& name, const Json& raw,
                    const Json& typed, const std::string& source, const std::optional<std::string>& workspace);

// The file's text parsed as JSON, or the "Invalid JSON" problem.
std::optional<Json> read_json_config(AgentLibrary& library, const LibraryContext& context, const std::string& text,
                                     const std::string& path, ConfigScope scope);

// The "mcpServers" of a holder object (a whole file, or a Claude Code project entry).
void read_json_servers(AgentLibrary& library, const LibraryContext& context, const Json& holder,
                       const std::string& source, const std::optional<std::string>& workspace);

// The [mcp_servers] of a Codex config.toml text.
void read_toml_servers(AgentLibrary& library, const LibraryContext& context, const std::string& text,
                       const std::string& source, const std::optional<std::string>& workspace);

}  // namespace aruv
