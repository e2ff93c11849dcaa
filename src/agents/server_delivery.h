#pragma once
// How the MCP servers the user selected reach one agent and where our browser server is named:
// the files a turn writes before its process starts and the servers' form in its launch. Each
// adapter has one; the chat hands it the turn's folder and servers and asks.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace aruv {

struct AgentCommand;
struct McpPlan;

// Where a turn writes its files: the chat folder, and paths of the turn's own in it.
class TurnFiles {
 public:
  virtual ~TurnFiles() = default;
  virtual const std::string& folder() const = 0;
  // `folder`/mcp-turn-{random hex}{suffix}, registered with the turn before anything is written
  // there, so that a stop or a shutdown from now on removes it; "Stopped." when the turn was
  // stopped before.
  virtual Result<std::string> reserve(std::string_view suffix) = 0;
};

// What the turn's files name besides the servers.
struct TurnFilesInput {
  std::string_view chat_id;
  std::optional<std::string_view> turn_id;
  const std::string& executable;  // this program, started as `aruv-browser mcp`
};

// The servers selected for the turn, in the forms a delivery may take them.
struct TurnServers {
  std::vector<std::string> names;  // in selection order
  Json entries = Json::object();   // {name: entry} as an MCP file holds them
  // The servers as command-line overrides within `budget` characters; each one left out adds a
  // notice.
  std::function<McpPlan(size_t budget, std::vector<std::string>& notices)> within_budget;
};

class ServerDelivery {
 public:
  virtual ~ServerDelivery() = default;
  // Writes what the agent reads before it starts; the path its launch names (AgentLaunch::mcp_config).
  virtual Result<std::string> write_files(TurnFiles& files, const TurnFilesInput& input,
                                          const TurnServers& servers) const = 0;
  // The servers in the agent's own form; `command_of` gives the command line a plan makes, for
  // an agent whose servers travel on it. Notices for the servers left out go to `notices`.
  virtual McpPlan plan(const TurnServers& servers, const std::function<AgentCommand(const McpPlan&)>& command_of,
                       std::vector<std::string>& notices) const;
  // The agent runs the servers of its own configuration, whatever was selected, so every one
  // of them may print its secrets.
  virtual bool runs_own_servers() const { return false; }
};

// An MCP file: one of the turn's own when servers are selected, else the shared mcp.json that
// names only ours; the selected servers' names are in the plan.
const ServerDelivery& mcp_file_delivery();

// The shared `folder`/mcp.json that names only our server; its path.
Result<std::string> write_shared_mcp_file(const std::string& folder, const std::string& executable);

}  // namespace aruv
