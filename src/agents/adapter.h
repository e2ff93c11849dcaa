#pragma once
// What the chat needs to know about one agent CLI: identity, models, the command line of a turn
// and the reading of its streamed output, behind one interface.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/failure_signs.h"
#include "agents/message_text.h"
#include "agents/server_delivery.h"
#include "platform/environment_list.h"
#include "util/json.h"

namespace aruv {

class ProcessPool;
struct TurnParseState;

// The key of this program's browser server in every agent's MCP configuration.
inline constexpr std::string_view kBrowserServerName = "aruv-browser";
// Claude Code names the server's tools with this prefix and the tool's name.
inline constexpr std::string_view kBrowserToolPrefix = "mcp__aruv-browser__";

// One event for the extension: a JSON object with a "type".
using AgentEvent = Json;

struct AgentModel {
  std::string id;
  std::vector<std::string> efforts;           // valid reasoning-effort words, may be empty
  std::optional<std::string> default_effort;  // preselected by the extension; none when empty
};

// The selected MCP servers in the agent's own form.
struct McpPlan {
  std::vector<std::string> server_names;                          // keys in the per-turn MCP file
  std::vector<std::pair<std::string, std::string>> overrides;     // Codex configuration overrides
  std::vector<std::pair<std::string, std::string>> environment;   // Codex process variables
};

// Everything one turn's command line is made of. The texts are borrowed from the turn for the
// duration of the call.
struct AgentLaunch {
  std::string_view chat_id;
  std::string_view model;            // already through resolve_model
  std::string_view executable_path;  // this program, for agents that start `aruv-browser mcp` themselves
  std::string_view mcp_config;       // per-turn MCP file (Claude) or plugin folder (Cursor)
  std::string_view system_prompt;
  std::span<const std::string> browser_tools;
  const McpPlan& mcp_plan;
  std::optional<std::string_view> effort;
  std::optional<std::string_view> resume_session;
  std::optional<std::string_view> workspace;
  std::optional<std::string_view> turn_id;
  bool compact = false;  // run the context-compaction command instead of a message
};

// One change to the inherited environment.
using EnvChange = platform::EnvironmentChange;

// What to start: the working folder, pipes and the chat's own variables are added by the caller.
struct AgentCommand {
  std::string program;
  std::vector<std::string> args;
  std::vector<EnvChange> environment;  // applied in order
};

struct ResolvedModel {
  std::string model;
  std::optional<std::string> effort;
};

// One per agent CLI; implementations hold no state and may be used from any thread.
class AgentAdapter {
 public:
  virtual ~AgentAdapter() = default;

  virtual std::string_view id() const = 0;
  virtual std::string_view label() const = 0;
  // The executable name looked up on PATH.
  virtual std::string_view program() const = 0;
  // May read files or run the CLI in `pool`; an empty list when nothing can be learnt.
  virtual std::vector<AgentModel> models(ProcessPool& pool) const = 0;
  // `program_path` is the absolute path program lookup found.
  virtual AgentCommand command(std::string_view program_path, const AgentLaunch& launch) const = 0;
  // One output line without its line ending. Lines that are not JSON, or not understood, give
  // no events; parsing never fails.
  virtual std::vector<AgentEvent> parse_line(std::string_view line, TurnParseState& state) const = 0;
  // Chat commands besides ordinary messages, such as "compact".
  virtual std::vector<std::string> commands() const = 0;
  // The agent cannot run in a chat without a workspace folder.
  virtual bool workspace_only() const = 0;
  // What the panel says when the agent is installed but lists no model (empty: nothing).
  virtual std::string_view no_models_note() const { return {}; }
  // Like models(), may run the CLI in `pool`.
  virtual ResolvedModel resolve_model(std::string_view model, std::optional<std::string_view> effort,
                                      ProcessPool& pool) const = 0;
  // How the selected MCP servers reach the agent; by default an MCP file.
  virtual const ServerDelivery& server_delivery() const { return mcp_file_delivery(); }
  // The phrases of the CLI's error texts that tell its not-ready and incompatible failures.
  virtual const FailureSigns& failure_signs() const = 0;
  // One of the agent codes (AgentMissing, AgentNotReady, AgentIncompatible) as this agent's.
  AgentCode code(ErrorCode agent_code) const { return {agent_code, id()}; }
  // Whether a turn whose program is a .cmd launcher is refused a UNC working folder, where
  // cmd.exe cannot start it.
  virtual bool cmd_launcher_needs_local_folder() const { return true; }
  // The standard input of a turn; by default message_text, the instructions going on the command line.
  virtual std::string compose_message(const MessageParts& parts) const { return message_text(parts); }
};

// The object that describes an agent to the extension:
// {"available", "commands", "label", "models": [{"effort", "efforts", "id"}], "name"} and
// "workspaceOnly": true for workspace-only agents; "modelsNote", the adapter's no_models_note, when
// an available agent lists no model. The models are learnt with `pool` on every call.
Json agent_capability(const AgentAdapter& adapter, bool available, ProcessPool& pool);

}  // namespace aruv
