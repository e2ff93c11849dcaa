#include "library/load.h"

#include "platform/chat_dir.h"
#include "library/config_text.h"
#include "library/definitions.h"
#include "library/skills.h"
#include "platform/config_files.h"
#include "platform/dirs.h"
#include "platform/env.h"
#include "platform/program_files.h"

namespace aruv {

namespace {

std::optional<std::string> env_text(const char* name) {
  auto value = platform::env_var(name);
  if (!value) return std::nullopt;
  return *value;
}

void read_claude(AgentLibrary& library, const LibraryContext& context, const LocationTable& table,
                 const std::optional<std::string>& workspace) {
  std::optional<Json> state;
  if (auto text = read_config_bytes(library, context, table.global_mcp, ConfigScope::Global, kMaxClaudeStateBytes)) {
    state = read_json_config(library, context, *text, table.global_mcp, ConfigScope::Global);
  }
  if (workspace && state && state->is_object()) {
    if (auto projects = state->find("projects"); projects != state->end()) {
      if (const Json* entry = find_project_entry(*projects, *workspace, context.style)) {
        read_json_servers(library, context, *entry, table.global_mcp, workspace);
      }
    }
  }
  if (workspace && table.workspace_mcp) {
    if (auto text = read_config_bytes(library, context, *table.workspace_mcp, ConfigScope::Workspace)) {
      if (auto json = read_json_config(library, context, *text, *table.workspace_mcp, ConfigScope::Workspace)) {
        read_json_servers(library, context, *json, *table.workspace_mcp, workspace);
      }
    }
  }
  if (state) read_json_servers(library, context, *state, table.global_mcp, std::nullopt);
}

void read_json_file(AgentLibrary& library, const LibraryContext& context, const std::string& path,
                    const std::optional<std::string>& workspace) {
  const ConfigScope scope = workspace ? ConfigScope::Workspace : ConfigScope::Global;
  if (auto text = read_config_bytes(library, context, path, scope)) {
    if (auto json = read_json_config(library, context, *text, path, scope)) {
      read_json_servers(library, context, *json, path, workspace);
    }
  }
}

void read_toml_file(AgentLibrary& library, const LibraryContext& context, const std::string& path,
                    const std::optional<std::string>& workspace) {
  const ConfigScope scope = workspace ? ConfigScope::Workspace : ConfigScope::Global;
  if (auto text = read_config_bytes(library, context, path, scope)) {
    read_toml_servers(library, context, *text, path, workspace);
  }
}

}  // namespace

LocationEnv native_location_env() {
  return LocationEnv{env_text("USERPROFILE"), env_text("HOME"), env_text("CLAUDE_CONFIG_DIR"), env_text("CODEX_HOME")};
}

PathStyle native_path_style() {
  return platform::native_search_rule() == platform::SearchRule::Windows ? PathStyle::Windows : PathStyle::Posix;
}

LibraryContext native_library_context(AgentId agent) {
  LibraryContext context;
  context.agent = agent;
  context.style = native_path_style();
  context.home = platform::home_folder().value_or(std::string());
  context.neutral_folder = chat_dir();
  context.env = [](const std::string& name) { return env_text(name.c_str()); };
  return context;
}

AgentLibrary load_library(const LibraryContext& context, const LocationEnv& env,
                          std::optional<Result<std::string>> workspace_outcome) {
  AgentLibrary library;
  library.agent = context.agent;
  library.home = context.home;
  library.workspace = std::move(workspace_outcome);
  std::optional<std::string> workspace;
  if (library.workspace && library.workspace->ok()) workspace = library.workspace->value();

  LocationTable table = location_table(context.agent, context.style, context.home, workspace, env);
  library.sources = sources_json(table, context.style, context.home);
  // Without a home folder the home-relative locations would be relative paths: skip them.
  auto usable = [](const std::string& path) { return platform::is_absolute_path(path); };

  switch (context.agent) {
    case AgentId::Claude:
      if (usable(table.global_mcp)) read_claude(library, context, table, workspace);
      break;
    case AgentId::Codex:
    case AgentId::Cursor: {
      auto read = context.agent == AgentId::Codex ? read_toml_file : read_json_file;
      if (workspace && table.workspace_mcp) read(library, context, *table.workspace_mcp, workspace);
      if (usable(table.global_mcp)) read(library, context, table.global_mcp, std::nullopt);
      break;
    }
  }
  for (const SkillFolder& folder : table.skill_folders) {
    if (!usable(folder.path)) continue;
    if (folder.commands) {
      scan_command_folder(library, context, folder.path, folder.scope);
    } else {
      scan_skill_folder(library, context, folder.path, folder.scope);
    }
  }
  if (context.agent == AgentId::Cursor) drop_dotted_skills(library);
  return library;
}

}  // namespace aruv
