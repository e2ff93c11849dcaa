#pragma once
// Codex's config.toml: the [mcp_servers] entries converted to JSON twice, once as written
// (plain) and once keeping how every number and date-time was spelled (typed, for fingerprints).
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace aruv {

struct TomlServerEntry {
  std::string name;
  Json raw;
  Json typed;
};

inline constexpr const char* kInvalidToml = "Invalid TOML MCP configuration.";
inline constexpr const char* kServersNotATable = "Expected an mcp_servers table.";

// False for text the TOML reader cannot be trusted with (non-ASCII outside strings and comments).
bool toml_reader_can_take(std::string_view text);

// The entries in ascending key order; none without "mcp_servers". A document that does not read
// fails with kInvalidToml, one whose mcp_servers is no table with kServersNotATable; the position
// (line and column in characters, and the byte offset) is where the reader stopped, or where
// mcp_servers is defined. A document refused for its depth alone has no position.
Result<std::vector<TomlServerEntry>> parse_toml_servers(std::string_view text);

}  // namespace aruv
