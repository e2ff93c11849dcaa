#pragma once
// The MCP servers selected for a Codex turn as "-c" overrides and process variables. Codex runs
// without its user configuration, so the command line is the only way in; secret values must
// stay off it (Codex shows its command line), and every server shares the one environment of
// the Codex process.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "agents/codex_adapter.h"
#include "library/snapshot.h"

namespace aruv {

// The variables that belong to Codex or to this program (prefixes, ASCII case-insensitive).
bool is_reserved_variable(std::string_view name);

// The selected servers, in selection order, within `budget` characters of command line. Each
// server that cannot be passed is left out with one "MCP server \"name\" was skipped. ..." notice
// appended to `notices`; the rest are in the plan's overrides and environment.
McpPlan plan_codex_mcp(std::span<const McpServerDefinition> selected, size_t budget,
                       std::vector<std::string>& notices, const EnvLookup& env);
McpPlan plan_codex_mcp(std::span<const McpServerDefinition> selected, size_t budget,
                       std::vector<std::string>& notices);

// The variable that carries the value of header j of the server at position i.
std::string header_variable(size_t server, size_t header);

}  // namespace aruv
