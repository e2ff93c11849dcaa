#pragma once
// The MCP servers and the skill a message asks for, taken from the agent's library for this one
// turn: the definitions to run, notices for the ones that cannot be used, the text the agent
// reads for a skill, and the secret values to hide in everything the agent prints.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "chat/turn_request.h"
#include "library/snapshot.h"
#include "secrets/secret_set.h"
#include "util/result.h"

namespace aruv {

struct TurnSelection {
  std::vector<McpServerDefinition> servers;  // at most one per name, in selection order
  std::vector<std::string> notices;          // sent with code "mcp_skipped" after "start"
  std::optional<std::string> skill_prompt;   // the agent's message text when a skill was selected
  SecretSet secrets;
};

struct McpServerChoice {
  std::vector<McpServerDefinition> servers;
  std::vector<std::string> notices;
};

// Each selection against the library, in order; a server that cannot be used becomes a notice,
// never a failure.
McpServerChoice select_mcp_servers(const AgentLibrary& library, std::span<const McpSelection> selections);

// The skill's SKILL.md framed with the browser context and the user's request; "skill_missing"
// when the skill is not in the library or its text cannot be read.
Result<std::string> skill_prompt(const std::string& skill_id, std::string_view user_text, std::string_view context,
                                 const AgentLibrary& library, PathStyle style);

// Builds the agent's library for the turn's verified workspace (or none).
using TurnLibraryLoader = std::function<AgentLibrary(AgentId agent, const std::optional<std::string>& workspace)>;
TurnLibraryLoader system_library_loader();

struct SelectionInput {
  const AgentAdapter& agent;
  const std::optional<std::string>& workspace;
  std::span<const McpSelection> mcp;
  const std::optional<std::string>& skill_id;
  std::string_view user_text;
  std::string_view context;  // already limited
};

// Reads no configuration unless the turn needs the library: always for an agent that runs the
// servers of its own configuration (whose secrets are hidden whatever was selected), otherwise
// only with a selection.
Result<TurnSelection> prepare_selection(const SelectionInput& input, const TurnLibraryLoader& load, PathStyle style);

}  // namespace aruv
