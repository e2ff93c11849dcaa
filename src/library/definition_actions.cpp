#include "library/definition_actions.h"

#include <map>

#include "library/codex_mcp_plan.h"
#include "agents/cursor_cli.h"
#include "library/locations.h"
#include "library/review.h"
#include "platform/env.h"

namespace aruv {

namespace {

constexpr const char* kNotFound = "The MCP server was not found.";

bool is_workspace_id(const std::string& id) { return id.rfind("workspace:", 0) == 0; }

const McpServerDefinition* definition_with_id(const AgentLibrary& library, const std::string& id) {
  for (const auto& definition : library.servers) {
    if (definition.id == id) return &definition;
  }
  return nullptr;
}

}  // namespace

Result<const McpServerDefinition*> find_definition(const AgentLibrary& library, const std::string& id,
                                                   const std::string& fingerprint) {
  // Only workspace definitions depend on the workspace: a global one is found whatever it says.
  if (is_workspace_id(id) && library.workspace && !library.workspace->ok()) return library.workspace->error();
  const McpServerDefinition* definition = definition_with_id(library, id);
  if (!definition) return make_error(kNotFound, ErrorCode::NotFound);
  if (definition->fingerprint != fingerprint) return make_error("The MCP server definition changed.", ErrorCode::Changed);
  if (definition->reason) return make_error(*definition->reason, ErrorCode::Unsupported);
  return definition;
}

Status switch_cursor_server(const AgentLibrary& library, const std::string& id, const std::string& fingerprint,
                            bool enabled, ProcessPool& pool) {
  if (!library.workspace || !library.workspace->ok())
    return make_error("Choose a workspace to turn Cursor's MCP servers on or off.", ErrorCode::Unavailable);
  const McpServerDefinition* definition = nullptr;
  if (enabled) {
    ARUV_ASSIGN_OR_RETURN(definition, find_definition(library, id, fingerprint));
  } else {
    definition = definition_with_id(library, id);
    if (!definition) return make_error(kNotFound, ErrorCode::NotFound);
  }
  // The name goes to the CLI as an argument (and, on Windows, through cmd.exe): only names the
  // review accepts, and none the CLI would read as an option.
  const std::string& name = definition->name;
  if (!is_valid_server_name(name) || name[0] == '-') return make_error("The server name is invalid.", ErrorCode::Unavailable);
  // Cursor keeps one state per name: turning it on also turns on an unusable definition of that name.
  if (enabled) {
    for (const auto& other : library.servers) {
      if (other.name == name && other.reason) return make_error(*other.reason, ErrorCode::Unsupported);
    }
  }
  Status switched = set_cursor_server_enabled(library.workspace->value(), definition->name, enabled, pool);
  if (!switched) return make_error(switched.error().message, ErrorCode::Unavailable);
  return {};
}

void refresh_cursor_states(AgentLibrary& library, const LibraryContext& context, ProcessPool& pool) {
  if (library.servers.empty()) return;
  const std::string folder =
      library.workspace && library.workspace->ok() ? library.workspace->value() : context.neutral_folder;
  auto listed = list_cursor_servers(folder, pool);
  if (!listed) {
    const std::string config = join_styled(context.style, library.home, ".cursor/mcp.json");
    library.add_problem(ConfigScope::Global, "mcp", display_path(context.style, library.home, config),
                        listed.error().message);
    for (auto& definition : library.servers) definition.state = "unknown";
    return;
  }
  // One state per name: workspace and global definitions of a name share Cursor's state. When
  // the CLI lists a name twice, its first line counts.
  std::map<std::string, std::string> states;
  for (const auto& server : *listed) states.emplace(server.name, std::string(cursor_state_name(server.state)));
  for (auto& definition : library.servers) {
    auto it = states.find(definition.name);
    definition.state = it == states.end() ? "unknown" : it->second;
  }
}

ProbeTarget probe_target(const McpServerDefinition& definition, AgentId agent) {
  ProbeTarget target;
  if (library_profile(agent).probe_drops_reserved_variables) {
    for (auto& name : platform::environment_names())
      if (is_reserved_variable(name)) target.remove_env.push_back(std::move(name));
  }
  const ServerFields& fields = definition.fields;
  if (fields.command) target.command = *fields.command;
  target.args = fields.args;
  for (const auto& [name, value] : fields.env)
    if (value) target.env.emplace_back(name, *value);
  target.cwd = definition.cwd;
  target.secrets = definition.secrets;
  return target;
}

}  // namespace aruv
