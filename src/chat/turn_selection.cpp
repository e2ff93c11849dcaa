/*
 * Resolves what a message selected against the agent's library. prepare_selection loads the
 * library only when needed, then builds the skill's prompt, picks the servers and collects the
 * secrets to hide. An agent that runs its own servers takes a shorter path that yields secrets
 * alone. A server that cannot be used leaves a notice and the turn goes on, whereas an unusable
 * skill fails the whole selection.
 */
#include "chat/turn_selection.h"

#include <algorithm>

#include "chat/library_agent.h"
#include "library/definition_actions.h"
#include "library/load.h"
#include "library/skills.h"
#include "util/text.h"

namespace aruv {
namespace {

constexpr const char* kSkillMissing = "The selected skill is unavailable. Review it in Skills.";

// "global:files" gives "files". Without a colon, npos + 1 wraps to 0 and the whole id is the name.
std::string server_name(const std::string& id) { return id.substr(id.find(':') + 1); }

std::string skipped_notice(const std::string& name, const Error& error) {
  std::string detail;
  if (error.code == ErrorCode::Changed) {
    detail = "changed since you turned it on. Review it in MCP servers.";
  } else if (error.code == ErrorCode::NotFound) {
    detail = "was skipped because it could not be found. Review it in MCP servers.";
  } else {
    detail = "was skipped. " + error.message;
  }
  return "MCP server \"" + name + "\" " + detail;
}

std::string_view trim_end(std::string_view text) {
  size_t end = text.size();
  while (size_t n = whitespace_before(text, end)) end -= n;
  return text.substr(0, end);
}

// The user's words without a leading "/name" that repeats the skill's own name.
std::string skill_request(std::string_view user_text, const std::string& skill_name) {
  std::string_view rest = trim_start(user_text);
  size_t word_end = 0;
  while (word_end < rest.size() && !whitespace_at(rest, word_end)) ++word_end;
  const std::string_view first = rest.substr(0, word_end);
  // The whole first word must match: for the skill "review", "/review fix it" becomes "fix it",
  // while "/reviewer fix it" stays as typed. The size test also keeps front() off an empty word.
  if (first.size() == skill_name.size() + 1 && first.front() == '/' && first.substr(1) == skill_name)
    rest.remove_prefix(word_end);
  rest = trim(rest);
  return rest.empty() ? std::string("Run this skill.") : std::string(rest);
}

}  // namespace

McpServerChoice select_mcp_servers(const AgentLibrary& library, std::span<const McpSelection> selections) {
  McpServerChoice choice;
  for (const McpSelection& selection : selections) {
    const std::string name = server_name(selection.id);
    auto found = find_definition(library, selection.id, selection.fingerprint);
    if (!found) {
      choice.notices.push_back(skipped_notice(name, found.error()));
      continue;
    }
    const McpServerDefinition& definition = **found;
    // Names must stay unique in the result, so a second selection with a kept name is either
    // dropped or replaces the first.
    auto same_name = std::find_if(choice.servers.begin(), choice.servers.end(),
                                  [&](const McpServerDefinition& kept) { return kept.name == name; });
    if (same_name == choice.servers.end()) {
      choice.servers.push_back(definition);
      continue;
    }
    // Fingerprints hash the scope too, so the two scopes are compared by what they run.
    if (same_name->scope == definition.scope || same_name->typed == definition.typed) continue;
    // Assigning in place keeps the position of the first selection. When the workspace definition
    // came first, it simply stays, and the notice is the same either way.
    if (definition.scope == ConfigScope::Workspace) *same_name = definition;
    choice.notices.push_back("MCP server \"" + name + "\" was selected in both scopes. The workspace definition is used.");
  }
  return choice;
}

Result<std::string> skill_prompt(const std::string& skill_id, std::string_view user_text, std::string_view context,
                                 const AgentLibrary& library, PathStyle style) {
  auto skill = std::find_if(library.skills.begin(), library.skills.end(),
                            [&](const SkillDefinition& s) { return s.id == skill_id; });
  if (skill == library.skills.end()) return make_error(kSkillMissing, ErrorCode::SkillMissing);
  Result<std::string> text = read_skill_text(library, *skill, style);
  // A skill that cannot be read gives the same message and code as one that is not in the library;
  // the reader's own error is not passed on.
  if (!text.ok()) return make_error(kSkillMissing, ErrorCode::SkillMissing);

  std::string prompt = "[Skill: " + skill->name + "]\nSkill folder: " + skill->path + "\n";
  // Trailing whitespace is cut so that exactly one blank line separates the skill text from the
  // next section, however the file ends.
  prompt.append(trim_end(*text));
  prompt += "\n\n";
  if (!context.empty()) prompt.append("[Browser]\n").append(context).append("\n\n");
  prompt += "[User]\n" + skill_request(user_text, skill->name);
  return prompt;
}

TurnLibraryLoader system_library_loader() {
  return [](AgentId agent, const std::optional<std::string>& workspace) {
    std::optional<Result<std::string>> outcome;
    // The path was verified with the request, so it is passed on as a successful result. Without a
    // workspace the outcome stays empty.
    if (workspace) outcome = Result<std::string>(*workspace);
    return load_library(native_library_context(agent), native_location_env(), std::move(outcome));
  };
}

Result<TurnSelection> prepare_selection(const SelectionInput& input, const TurnLibraryLoader& load, PathStyle style) {
  TurnSelection selection;
  const bool own_servers = input.agent.server_delivery().runs_own_servers();
  // The cheap way out: with nothing selected and no servers of the agent's own, the loader is
  // never called.
  if (!own_servers && input.mcp.empty() && !input.skill_id) return selection;
  const std::optional<AgentId> agent = library_agent(input.agent);
  if (!agent) return selection;
  const AgentLibrary library = load(*agent, input.workspace);

  if (own_servers) {
    // The agent runs the servers of its own configuration, so every one of them may print its secrets.
    for (const auto& definition : library.servers) {
      for (const auto& value : definition.secrets.values()) add_secret(selection.secrets, value);
    }
    // Returns before the selected servers and skill are looked at, so servers, notices and
    // skill_prompt stay empty for such an agent.
    return selection;
  }
  if (input.skill_id) {
    auto prompt = skill_prompt(*input.skill_id, input.user_text, input.context, library, style);
    ARUV_TRY(prompt);
    selection.skill_prompt = std::move(*prompt);
  }
  McpServerChoice choice = select_mcp_servers(library, input.mcp);
  selection.servers = std::move(choice.servers);
  selection.notices = std::move(choice.notices);
  // Runs after the choice is final, so only definitions that will be offered add secrets; skipped
  // or replaced ones add none.
  for (const auto& definition : selection.servers) {
    for (const auto& value : definition.secrets.values()) add_secret(selection.secrets, value);
  }
  return selection;
}

}  // namespace aruv
