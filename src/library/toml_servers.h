#pragma once
// Codex's config.toml: the [mcp_servers] entries converted to JSON twice, once as written
// (plain) and once keeping how every number and date-time was spelled (typed, for fingerprints).
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace aruv {

struct TomlServerEntry {
  std::string name;
  Json raw;
  Json typed;
};

struct TomlServers {
  enum class Status { Ok, Invalid, NotATable };
  Status status = Status::Ok;
  std::vector<TomlServerEntry> entries;  // ascending key order; empty without "mcp_servers"
};

// False for text the TOML reader cannot be trusted with (non-ASCII outside strings and comments).
bool toml_reader_can_take(std::string_view text);

TomlServers parse_toml_servers(std::string_view text);

}  // namespace aruv
