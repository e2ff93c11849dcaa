/*
 * Works out where an agent keeps its MCP configuration and skills, and how those paths are shown.
 * location_table combines the agent's profile with the base folders from agent_folders into
 * concrete paths, which sources_json turns into display form. Paths are handled as text in an
 * explicit PathStyle, and nothing here checks that a location exists. find_project_entry matches a
 * workspace to its key in a projects object despite differences in spelling.
 */
#include "library/locations.h"

#include <algorithm>

#include "platform/folder_identity.h"
#include "platform/path_text.h"
#include "platform/text_case.h"
#include "util/utf8.h"

namespace aruv {

namespace {

// Applies before the ellipsis is added, so a shortened path can take 515 bytes.
constexpr size_t kMaxDisplayBytes = 512;

std::string_view separators(PathStyle style) { return style == PathStyle::Windows ? "\\/" : "/"; }

bool nonempty(const std::optional<std::string>& value) { return value && !value->empty(); }

// Makes different spellings of a folder compare equal. On Windows "C:\Work\" becomes "c:/work"; on
// Posix only trailing slashes go, since case and backslashes are significant there.
std::string normalise_project_key(std::string_view key, PathStyle style) {
  std::string text(key);
  if (style == PathStyle::Windows) std::replace(text.begin(), text.end(), '\\', '/');
  while (!text.empty() && text.back() == '/') text.pop_back();
  return style == PathStyle::Windows ? platform::unicode_lowercase(text) : text;
}

Json display_or_null(const std::optional<std::string>& path, PathStyle style, const std::string& home) {
  return path ? Json(display_path(style, home, *path)) : Json(nullptr);
}

}  // namespace

bool is_absolute_styled(PathStyle style, std::string_view path) {
  if (style == PathStyle::Windows) return platform::is_absolute_windows_path(path);
  return !path.empty() && path[0] == '/';
}

// Only the relative part has its slashes converted; base keeps its spelling. On Windows, "C:\w"
// and "a/b" give "C:\w\a\b".
std::string join_styled(PathStyle style, const std::string& base, std::string_view relative) {
  std::string tail(relative);
  const char separator = style == PathStyle::Windows ? '\\' : '/';
  std::replace(tail.begin(), tail.end(), '/', separator);
  // An empty base returns the tail alone, which is a relative path, so callers must check the
  // result before reading from it.
  if (base.empty() || separators(style).find(base.back()) != std::string_view::npos) return base + tail;
  return base + separator + tail;
}

AgentFolders agent_folders(PathStyle style, const std::string& home, const LocationEnv& env) {
  AgentFolders folders;
  // An empty variable counts as unset. When it is set, the state file moves inside the configured
  // folder; otherwise it sits beside ".claude" in the home folder.
  if (nonempty(env.claude_config_dir)) {
    folders.claude_config = *env.claude_config_dir;
    folders.claude_state = join_styled(style, *env.claude_config_dir, ".claude.json");
  } else {
    folders.claude_config = join_styled(style, home, ".claude");
    folders.claude_state = join_styled(style, home, ".claude.json");
  }
  if (nonempty(env.codex_home)) {
    folders.codex_home = *env.codex_home;
  } else if (style == PathStyle::Windows && env.userprofile) {
    folders.codex_home = join_styled(style, *env.userprofile, ".codex");
  } else if (env.home) {
    folders.codex_home = join_styled(style, *env.home, ".codex");
  } else {
    folders.codex_home = join_styled(style, home, ".codex");
  }
  return folders;
}

// Workspace skill folders are listed before global ones, and the loader scans them in that order.
// Without a workspace, workspace_mcp stays unset and only global folders are added.
LocationTable location_table(AgentId agent, PathStyle style, const std::string& home,
                             const std::optional<std::string>& workspace, const LocationEnv& env) {
  const LibraryProfile& profile = library_profile(agent);
  const AgentFolders folders = agent_folders(style, home, env);
  auto folder = [&](AgentFolder which) -> const std::string& {
    switch (which) {
      case AgentFolder::ClaudeConfig: return folders.claude_config;
      case AgentFolder::ClaudeState: return folders.claude_state;
      case AgentFolder::CodexHome: return folders.codex_home;
      case AgentFolder::Home: break;
    }
    return home;
  };
  LocationTable table;
  const std::string& global_base = folder(profile.global_mcp_base);
  // An empty global_mcp in the profile means the base is itself the file, as claude_state is.
  table.global_mcp = profile.global_mcp.empty() ? global_base : join_styled(style, global_base, profile.global_mcp);
  if (workspace) {
    table.workspace_mcp = join_styled(style, *workspace, profile.workspace_mcp);
    for (const SkillPlace& place : profile.workspace_skills)
      table.skill_folders.push_back(
          SkillFolder{join_styled(style, *workspace, place.relative), ConfigScope::Workspace, place.commands});
  }
  for (const SkillPlace& place : profile.global_skills)
    table.skill_folders.push_back(
        SkillFolder{join_styled(style, folder(place.base), place.relative), ConfigScope::Global, place.commands});
  return table;
}

// Reports one skills folder per scope, the first in table order; command folders and later skill
// folders are left out although they are still scanned.
Json sources_json(const LocationTable& table, PathStyle style, const std::string& home) {
  std::optional<std::string> workspace_skills;
  std::optional<std::string> global_skills;
  for (const auto& folder : table.skill_folders) {
    if (folder.commands) continue;
    auto& slot = folder.scope == ConfigScope::Workspace ? workspace_skills : global_skills;
    if (!slot) slot = folder.path;
  }
  return Json{{"mcp",
               {{"global", display_path(style, home, table.global_mcp)},
                {"workspace", display_or_null(table.workspace_mcp, style, home)}}},
              {"skills",
               {{"global", display_or_null(global_skills, style, home)},
                {"workspace", display_or_null(workspace_skills, style, home)}}}};
}

// Shortens the home folder to "~" for display, so the result must not be used to open a file. With
// home "/home/u/", the path "/home/u/x" becomes "~/x".
std::string display_path(PathStyle style, const std::string& home, const std::string& path) {
  std::string text;
  if (!home.empty() && platform::path_within(home, path, separators(style))) {
    // Trailing separators are trimmed from home so that the separator after it stays in the
    // appended rest; otherwise the result would be "~x".
    std::string_view root = home;
    while (!root.empty() && separators(style).find(root.back()) != std::string_view::npos) root.remove_suffix(1);
    text.push_back('~');
    text.append(path, root.size(), std::string::npos);
  } else {
    text = path;
  }
  // Invalid bytes are replaced before the length is measured, because the replacement can change
  // the size and the cut below needs valid UTF-8 to find a character boundary.
  text = utf8_lossy(text);
  if (style == PathStyle::Windows) std::replace(text.begin(), text.end(), '\\', '/');
  if (text.size() > kMaxDisplayBytes) {
    text.resize(utf8_floor(text, kMaxDisplayBytes));
    text += "\u2026";
  }
  return text;
}

// An exact key wins over a merely equivalent one. Failing that, the first equivalent key in
// ascending order is taken, so the choice is stable when several match. The returned pointer
// refers into projects and lasts only as long as that object is alive and unchanged.
const Json* find_project_entry(const Json& projects, const std::string& workspace, PathStyle style) {
  if (!projects.is_object()) return nullptr;
  const std::string key = utf8_lossy(workspace);
  if (auto exact = projects.find(key); exact != projects.end()) return &*exact;
  const std::string wanted = normalise_project_key(key, style);
  // nlohmann's objects iterate in ascending key order.
  for (auto it = projects.begin(); it != projects.end(); ++it) {
    if (normalise_project_key(it.key(), style) == wanted) return &it.value();
  }
  return nullptr;
}

}  // namespace aruv
