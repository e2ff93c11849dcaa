/*
 * Holds a constant row of settings per agent and finds a row by enum value or by name. The rows
 * refer to the skill arrays through spans, and both have static storage, so a returned reference
 * or pointer stays valid while the program runs. The two lookups differ on a miss: one falls back
 * to the Claude row, the other returns null.
 */
#include "agents/library_profile.h"

namespace aruv {
namespace {

// Home is a filler here, since workspace places are taken relative to the workspace.
constexpr SkillPlace kClaudeWorkspaceSkills[] = {{AgentFolder::Home, ".claude/skills"}};
constexpr SkillPlace kClaudeGlobalSkills[] = {{AgentFolder::ClaudeConfig, "skills"}};

// The shared .agents folder comes first in the workspace list but last in the global one, so
// neither list can stand in for the other.
constexpr SkillPlace kCodexWorkspaceSkills[] = {{AgentFolder::Home, ".agents/skills"}, {AgentFolder::Home, ".codex/skills"}};
constexpr SkillPlace kCodexGlobalSkills[] = {{AgentFolder::CodexHome, "skills"}, {AgentFolder::Home, ".agents/skills"}};

// Cursor reads the same places under the workspace and under the home folder.
constexpr SkillPlace kCursorWorkspaceSkills[] = {
    {AgentFolder::Home, ".cursor/commands", true}, {AgentFolder::Home, ".claude/commands", true},
    {AgentFolder::Home, ".cursor/skills"},         {AgentFolder::Home, ".agents/skills"},
    {AgentFolder::Home, ".claude/skills"},         {AgentFolder::Home, ".codex/skills"}};
// A reference, not a copy: Home is ignored for the workspace and is the right base globally, so
// one array serves both. The 6 is part of the type, so adding or removing a place above fails to
// compile until it is changed too.
constexpr const SkillPlace (&kCursorGlobalSkills)[6] = kCursorWorkspaceSkills;

// Designated initializers must follow the field order of LibraryProfile, and a field left out
// silently becomes false or empty, so give a new field a value in all three rows. A global file is
// base plus relative part: Codex gives $CODEX_HOME/config.toml, while Claude's empty part means
// the base is itself the file.
const LibraryProfile kProfiles[] = {
    {
        .agent = AgentId::Claude,
        .name = "claude",
        .format = McpFileFormat::ClaudeState,
        .global_mcp_base = AgentFolder::ClaudeState,
        .global_mcp = "",
        .workspace_mcp = ".mcp.json",
        .workspace_skills = kClaudeWorkspaceSkills,
        .global_skills = kClaudeGlobalSkills,
        .drops_dotted_skills = false,
        .lists_own_entry = false,
        .expands_references = true,
        .uses_cwd_setting = false,
        .honours_enabled = false,
        .supports_sse = true,
        .takes_bearer_token = true,
        .takes_env_file = true,
        .takes_headers_helper = false,
        .takes_option_names = true,
        .resolves_relative_commands = false,
        .forwards_variables = false,
        .unused_cwd_label = "cwd setting, not used by Claude Code",
        .probe_drops_reserved_variables = false,
        .probes = true,
        .toggles = false,
        .refreshes_states = false,
    },
    {
        .agent = AgentId::Codex,
        .name = "codex",
        .format = McpFileFormat::Toml,
        .global_mcp_base = AgentFolder::CodexHome,
        .global_mcp = "config.toml",
        .workspace_mcp = ".codex/config.toml",
        .workspace_skills = kCodexWorkspaceSkills,
        .global_skills = kCodexGlobalSkills,
        .drops_dotted_skills = false,
        .lists_own_entry = false,
        .expands_references = false,
        .uses_cwd_setting = true,
        .honours_enabled = true,
        .supports_sse = false,
        .takes_bearer_token = false,
        .takes_env_file = true,
        .takes_headers_helper = true,
        .takes_option_names = true,
        .resolves_relative_commands = false,
        .forwards_variables = true,
        .unused_cwd_label = "",
        .probe_drops_reserved_variables = true,
        .probes = true,
        .toggles = false,
        .refreshes_states = false,
    },
    {
        .agent = AgentId::Cursor,
        .name = "cursor",
        .format = McpFileFormat::Json,
        .global_mcp_base = AgentFolder::Home,
        .global_mcp = ".cursor/mcp.json",
        .workspace_mcp = ".cursor/mcp.json",
        .workspace_skills = kCursorWorkspaceSkills,
        .global_skills = kCursorGlobalSkills,
        .drops_dotted_skills = true,
        .lists_own_entry = true,
        .expands_references = true,
        .uses_cwd_setting = false,
        .honours_enabled = false,
        .supports_sse = true,
        .takes_bearer_token = true,
        .takes_env_file = false,
        .takes_headers_helper = true,
        .takes_option_names = false,
        .resolves_relative_commands = true,
        .forwards_variables = false,
        .unused_cwd_label = "cwd setting",
        .probe_drops_reserved_variables = false,
        .probes = false,
        .toggles = true,
        .refreshes_states = true,
    },
};

}  // namespace

const LibraryProfile& library_profile(AgentId agent) {
  for (const LibraryProfile& profile : kProfiles)
    if (profile.agent == agent) return profile;
  // Reached for a value without a row: a new AgentId gets Claude's settings until its row is
  // added.
  return kProfiles[0];
}

// The match is exact and case-sensitive, so "Codex" finds nothing; callers must handle null.
const LibraryProfile* find_library_profile(std::string_view name) {
  for (const LibraryProfile& profile : kProfiles)
    if (std::string_view(profile.name) == name) return &profile;
  return nullptr;
}

}  // namespace aruv
