/*
 * Maps agents, scopes and transports to fixed names, and gives AgentLibrary its capped problem
 * list and its id lookups, which walk the vectors on each call and so see an entry as soon as it
 * is appended.
 */
#include "library/snapshot.h"

namespace aruv {

const char* agent_name(AgentId agent) { return library_profile(agent).name; }

std::optional<AgentId> parse_agent(std::string_view text) {
  if (const LibraryProfile* profile = find_library_profile(text)) return profile->agent;
  return std::nullopt;
}

const char* scope_name(ConfigScope scope) { return scope == ConfigScope::Workspace ? "workspace" : "global"; }

const char* transport_name(Transport transport) {
  switch (transport) {
    case Transport::Stdio: return "stdio";
    case Transport::Http: return "http";
    case Transport::Sse: return "sse";
  }
  // Reached only by a value outside the enumerators, which would otherwise run off the end of the
  // function.
  return "stdio";
}

void AgentLibrary::add_problem(ConfigScope scope, const char* kind, std::string path, std::string message) {
  // The earliest problems are kept: with 100 held, the 101st is dropped silently.
  if (problems.size() >= kMaxProblems) return;
  problems.push_back(LibraryProblem{scope_name(scope), kind, std::move(path), std::move(message)});
}

bool AgentLibrary::has_server(const std::string& id) const {
  for (const auto& server : servers) {
    if (server.id == id) return true;
  }
  return false;
}

// Looks at skills only, so a server with the same id does not count; the match is exact, case
// included.
bool AgentLibrary::has_skill(const std::string& id) const {
  for (const auto& skill : skills) {
    if (skill.id == id) return true;
  }
  return false;
}

}  // namespace aruv
