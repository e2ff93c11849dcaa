#include "library/locations.h"

#include <algorithm>

#include "platform/path_text.h"
#include "util/utf8.h"

namespace aruv {

namespace {

constexpr size_t kMaxDisplayBytes = 512;

std::string_view separators(PathStyle style) { return style == PathStyle::Windows ? "\\/" : "/"; }

bool nonempty(const std::optional<std::string>& value) { return value && !value->empty(); }

// Decodes one UTF-8 character (valid input assumed); advances `at`.
char32_t next_code_point(std::string_view text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char first = byte(at);
  size_t length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
  if (at + length > text.size()) length = 1;
  char32_t cp = length == 1 ? first : length == 2 ? (first & 0x1F) : length == 3 ? (first & 0x0F) : (first & 0x07);
  for (size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(at + i) & 0x3F);
  at += length;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Lower case for the scripts that folder names use in practice: Latin, Greek and Cyrillic.
char32_t to_lower(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) return cp + 32;
  if (cp >= 0x100 && cp <= 0x137 && cp % 2 == 0 && cp != 0x130) return cp + 1;
  if (cp >= 0x139 && cp <= 0x148 && cp % 2 == 1) return cp + 1;
  if (cp >= 0x14A && cp <= 0x177 && cp % 2 == 0) return cp + 1;
  if (cp == 0x178) return 0xFF;
  if (cp >= 0x179 && cp <= 0x17E && cp % 2 == 1) return cp + 1;
  if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 32;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 32;
  return cp;
}

std::string lower_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) append_utf8(out, to_lower(next_code_point(text, at)));
  return out;
}

std::string normalise_project_key(std::string_view key, PathStyle style) {
  std::string text(key);
  if (style == PathStyle::Windows) std::replace(text.begin(), text.end(), '\\', '/');
  while (!text.empty() && text.back() == '/') text.pop_back();
  return style == PathStyle::Windows ? lower_unicode(text) : text;
}

Json display_or_null(const std::optional<std::string>& path, PathStyle style, const std::string& home) {
  return path ? Json(display_path(style, home, *path)) : Json(nullptr);
}

}  // namespace

std::string join_styled(PathStyle style, const std::string& base, std::string_view relative) {
  std::string tail(relative);
  const char separator = style == PathStyle::Windows ? '\\' : '/';
  std::replace(tail.begin(), tail.end(), '/', separator);
  if (base.empty() || separators(style).find(base.back()) != std::string_view::npos) return base + tail;
  return base + separator + tail;
}

AgentFolders agent_folders(PathStyle style, const std::string& home, const LocationEnv& env) {
  AgentFolders folders;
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
  folders.cursor_global = join_styled(style, home, ".cursor");
  return folders;
}

LocationTable location_table(AgentId agent, PathStyle style, const std::string& home,
                             const std::optional<std::string>& workspace, const LocationEnv& env) {
  const AgentFolders folders = agent_folders(style, home, env);
  LocationTable table;
  auto add_skills = [&](const std::string& base, ConfigScope scope, std::initializer_list<std::string_view> relatives,
                        bool commands = false) {
    for (std::string_view relative : relatives) {
      table.skill_folders.push_back(SkillFolder{join_styled(style, base, relative), scope, commands});
    }
  };
  switch (agent) {
    case AgentId::Claude:
      table.global_mcp = folders.claude_state;
      if (workspace) {
        table.workspace_mcp = join_styled(style, *workspace, ".mcp.json");
        add_skills(*workspace, ConfigScope::Workspace, {".claude/skills"});
      }
      table.skill_folders.push_back(
          SkillFolder{join_styled(style, folders.claude_config, "skills"), ConfigScope::Global, false});
      break;
    case AgentId::Codex:
      table.global_mcp = join_styled(style, folders.codex_home, "config.toml");
      if (workspace) {
        table.workspace_mcp = join_styled(style, *workspace, ".codex/config.toml");
        add_skills(*workspace, ConfigScope::Workspace, {".agents/skills", ".codex/skills"});
      }
      table.skill_folders.push_back(
          SkillFolder{join_styled(style, folders.codex_home, "skills"), ConfigScope::Global, false});
      add_skills(home, ConfigScope::Global, {".agents/skills"});
      break;
    case AgentId::Cursor: {
      table.global_mcp = join_styled(style, folders.cursor_global, "mcp.json");
      auto add_cursor = [&](const std::string& base, ConfigScope scope) {
        add_skills(base, scope, {".cursor/commands", ".claude/commands"}, true);
        add_skills(base, scope, {".cursor/skills", ".agents/skills", ".claude/skills", ".codex/skills"});
      };
      if (workspace) {
        table.workspace_mcp = join_styled(style, *workspace, ".cursor/mcp.json");
        add_cursor(*workspace, ConfigScope::Workspace);
      }
      add_cursor(home, ConfigScope::Global);
      break;
    }
  }
  return table;
}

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

std::string display_path(PathStyle style, const std::string& home, const std::string& path) {
  std::string text;
  if (!home.empty() && platform::path_within(home, path, separators(style))) {
    std::string_view root = home;
    while (!root.empty() && separators(style).find(root.back()) != std::string_view::npos) root.remove_suffix(1);
    text.push_back('~');
    text.append(path, root.size(), std::string::npos);
  } else {
    text = path;
  }
  text = utf8_lossy(text);
  if (style == PathStyle::Windows) std::replace(text.begin(), text.end(), '\\', '/');
  if (text.size() > kMaxDisplayBytes) {
    text.resize(utf8_floor(text, kMaxDisplayBytes));
    text += "\u2026";
  }
  return text;
}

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
