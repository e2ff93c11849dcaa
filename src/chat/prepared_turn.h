#pragma once
// A checked turn turned into what runs: the agent's command, its standard input and working
// folder, and the notices for servers it cannot take. Pure: the files are written and the
// process started by the caller.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "agents/codex_adapter.h"
#include "chat/turn_request.h"
#include "chat/turn_selection.h"

namespace aruv {

// What the turn is prepared with besides the request, its selection and the adapter.
struct TurnSetting {
  std::string_view chat_id;
  std::optional<std::string> turn_id;
  std::string executable;   // this program
  std::string chat_folder;  // the working folder of a turn without a workspace
  std::string config_path;  // the MCP file or plugin folder written for the turn
  ResolvedModel model;      // the adapter's reading of the requested model and effort
  std::vector<std::string> browser_tools;
  EnvLookup env;            // this program's environment, for servers passed on the command line
};

struct PreparedTurn {
  AgentCommand command;
  std::string input;                 // the agent's standard input
  std::string working_dir;
  std::vector<std::string> notices;  // the selection's, then the servers the command line could not take
};

PreparedTurn prepare_turn(const TurnRequest& request, const TurnSelection& selection, const AgentAdapter& adapter,
                          const TurnSetting& setting);

}  // namespace aruv
