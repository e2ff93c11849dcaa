#pragma once
// Where each agent keeps its MCP configuration and skills, in reading order, and how paths are
// shown to the user.
#include <optional>
#include <string>
#include <vector>

#include "library/snapshot.h"
#include "util/json.h"

namespace aruv {

// The variables that move the agents' folders (nullopt when unset).
struct LocationEnv {
  std::optional<std::string> userprofile;
  std::optional<std::string> home;
  std::optional<std::string> claude_config_dir;
  std::optional<std::string> codex_home;
};

struct AgentFolders {
  std::string claude_config;  // Claude Code's configuration folder
  std::string claude_state;   // the file holding top-level and per-project "mcpServers"
  std::string codex_home;
};

struct SkillFolder {
  std::string path;
  ConfigScope scope = ConfigScope::Global;
  bool commands = false;  // a folder of Cursor command files rather than skill folders
};

struct LocationTable {
  std::optional<std::string> workspace_mcp;  // claude: .mcp.json; codex: config.toml; cursor: mcp.json
  std::string global_mcp;                    // claude: the state file
  std::vector<SkillFolder> skill_folders;    // in scan order, workspace first
};

// Absolute in the style's sense: a Windows absolute path, or one starting with "/".
bool is_absolute_styled(PathStyle style, std::string_view path);

// `relative` is written with "/"; the style decides the separator used.
std::string join_styled(PathStyle style, const std::string& base, std::string_view relative);

AgentFolders agent_folders(PathStyle style, const std::string& home, const LocationEnv& env);

LocationTable location_table(AgentId agent, PathStyle style, const std::string& home,
                             const std::optional<std::string>& workspace, const LocationEnv& env);

// {"mcp": {"workspace", "global"}, "skills": {"workspace", "global"}} with display paths or null.
Json sources_json(const LocationTable& table, PathStyle style, const std::string& home);

// "~" for a path inside the home folder, "/" for every separator, at most 512 bytes (+ "…").
std::string display_path(PathStyle style, const std::string& home, const std::string& path);

// The Claude Code project entry for the workspace in the state file's "projects": an exact key,
// else (Windows) the first key in ascending order equal after mapping "\" to "/", dropping
// trailing slashes and lower-casing by the system's Unicode rules; (POSIX) equal after dropping
// trailing slashes only.
const Json* find_project_entry(const Json& projects, const std::string& workspace, PathStyle style);

}  // namespace aruv
