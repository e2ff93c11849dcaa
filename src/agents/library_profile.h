#pragma once
// What the library does differently for each agent: where its MCP configuration and skills
// live, how it reads a server entry, and the settings it ignores or cannot take. One row per
// agent; the library reads these fields instead of asking which agent it serves.
#include <optional>
#include <span>
#include <string_view>

namespace aruv {

// The key that selects a profile.
enum class AgentId { Claude, Codex, Cursor };

// The file that holds an agent's global MCP servers.
enum class McpFileFormat {
  ClaudeState,  // JSON with top-level and per-project "mcpServers"
  Json,         // JSON with "mcpServers"
  Toml,         // TOML with [mcp_servers]
};

// A folder the agent's configuration is relative to, on top of the home folder and workspace.
enum class AgentFolder {
  Home,
  ClaudeConfig,  // $CLAUDE_CONFIG_DIR, else ~/.claude
  ClaudeState,   // the state file itself (the relative part is empty)
  CodexHome,     // $CODEX_HOME, else ~/.codex
};

// A place the agent reads skills from: a folder of skill folders, or of command files.
struct SkillPlace {
  AgentFolder base;  // for workspace places: ignored, the workspace is the base
  std::string_view relative;
  bool commands = false;
};

struct LibraryProfile {
  AgentId agent;
  const char* name;  // as the extension names the agent

  // Where the MCP servers are: the global file and the one inside a workspace.
  McpFileFormat format;
  AgentFolder global_mcp_base;
  std::string_view global_mcp;     // relative to its base; empty: the base is the file
  std::string_view workspace_mcp;  // relative to the workspace
  // Skill places in scan order.
  std::span<const SkillPlace> workspace_skills;
  std::span<const SkillPlace> global_skills;
  bool drops_dotted_skills;  // skills whose folder name starts with "." are not loaded

  // How a server entry is read.
  bool lists_own_entry;         // our own "aruv-browser" entry is a server like any other
  bool expands_references;      // "${NAME}" in command, args, env, url and headers
  bool uses_cwd_setting;        // "cwd" is the folder a stdio server runs in
  bool honours_enabled;         // "enabled": false turns the server off
  bool supports_sse;
  bool takes_bearer_token;      // a written-out "bearer_token" is accepted
  bool takes_env_file;          // "envFile" is accepted
  bool takes_headers_helper;    // "headersHelper" is accepted (remote servers)
  bool takes_option_names;      // a server name may start with "-"
  bool resolves_relative_commands;  // a relative command path is found by the agent itself
  bool forwards_variables;      // env_vars, env_http_headers and bearer_token_env_var
  // How a "cwd" that the agent does not use is labelled in the detail; empty when it is used.
  std::string_view unused_cwd_label;
  // A probe leaves out the variables that belong to the agent or to us, as a turn does.
  bool probe_drops_reserved_variables;

  // What the side panel may ask for.
  bool probes;           // a stdio server can be tried out
  bool toggles;          // servers are switched on and off through the agent's CLI
  bool refreshes_states; // each server's state is read from the agent's CLI for every listing
};

const LibraryProfile& library_profile(AgentId agent);
// The profile named `name`, if any.
const LibraryProfile* find_library_profile(std::string_view name);

}  // namespace aruv
