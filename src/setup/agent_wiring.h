#pragma once
// Registering "aruv-browser mcp" with the agent CLIs the user names, removing exactly those
// registrations again, and reading them back for the health check.
#include <string>
#include <vector>

#include "setup/host_locations.h"
#include "setup/setup_args.h"
#include "util/result.h"

namespace aruv {

// One line per agent: what was done, would be done (dry run), or why nothing was.
Result<std::vector<std::string>> wire_agents(const SetupOptions& options, const HostLocations& where);

// Removes the registrations that run the installed program; others of the same name stay.
Result<std::vector<std::string>> unwire_agents(const SetupOptions& options, const HostLocations& where);

struct AgentRegistration {
  std::string agent;       // "Claude Code", "Codex"
  std::string where;       // the file that holds it
  std::string command;     // what it runs
  bool ours = false;       // the installed program
  std::string remove_hint; // how the user removes a foreign one
};

// The registrations named "aruv-browser" that the agents' user configuration holds.
std::vector<AgentRegistration> agent_registrations(const HostLocations& where);

// What an agent CLI itself says of our registration, where it can say: Claude Code's
// "mcp list" starts the server and reports it connected or not; Codex's lists what it read.
struct CliVerdict {
  bool ok = false;
  std::string text;
  std::string fix;
};
std::vector<CliVerdict> ask_agent_clis(const HostLocations& where);

}  // namespace aruv
