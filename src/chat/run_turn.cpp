#include "chat/run_turn.h"

#include "library/codex_mcp_plan.h"
#include "agents/cursor_prompt.h"
#include "agents/turn_parse_state.h"
#include "library/load.h"
#include "platform/chat_dir.h"
#include "chat/cursor_turn.h"
#include "chat/failure_codes.h"
#include "chat/mcp_config.h"
#include "chat/turn_config.h"
#include "chat/turn_text.h"
#include "platform/dirs.h"
#include "platform/command_line_budget.h"
#include "platform/files.h"
#include "tools/catalogue.h"

namespace aruv {

TurnServices system_turn_services(std::function<void(Json)> send) {
  TurnServices services;
  services.send = std::move(send);
  services.executable_path = platform::own_executable_path;
  services.prepare_chat_dir = []() -> Result<std::string> {
    auto made = create_chat_dir();
    if (!made) return make_error("Cannot create " + chat_dir() + ": " + made.error().message);
    return made;
  };
  return services;
}

Status run_turn(std::string_view chat_id, const Json& message, ChatTurn& turn, const TurnServices& services) {
  auto checked = validate_turn_request(message, services.checks);
  ARUV_TRY(checked);
  const TurnRequest& request = *checked;
  const AgentAdapter* adapter = request.agent.adapter;
  // Validation only passes with a model, and only adapters have models.
  if (!adapter) return make_error("Unknown model");

  const std::vector<std::string> browser_tools = tool_names();
  auto executable = services.executable_path();
  ARUV_TRY(executable);
  const ResolvedModel resolved = adapter->resolve_model(
      request.model, request.effort ? std::optional<std::string_view>(*request.effort) : std::nullopt);

  const std::string prompt = system_prompt(request.has_workspace);
  TurnSelection selection;
  if (!request.compact) {
    auto prepared = prepare_selection({request.agent.id, request.workspace_path, request.mcp, request.skill_id,
                                       request.text, request.context},
                                      services.load_library, native_path_style());
    ARUV_TRY(prepared);
    selection = std::move(*prepared);
  }
  McpPlan plan;
  for (const auto& server : selection.servers) plan.server_names.push_back(server.name);
  const SecretSet& secrets = selection.secrets;
  std::vector<std::string> notices = selection.notices;
  // Cursor takes no system prompt of its own: the instructions travel in the message, and a
  // resumed session already has them.
  const bool cursor = adapter->id() == "cursor";
  const std::string text =
      cursor ? compose_cursor_prompt(request.session ? std::nullopt : std::optional<std::string_view>(prompt),
                                     request.context, request.text)
             : message_text({request.compact, selection.skill_prompt, request.context, request.text});

  auto folder = services.prepare_chat_dir();
  ARUV_TRY(folder);
  auto config = cursor ? prepare_cursor_plugin(turn, *folder, chat_id, *executable)
                       : write_turn_config(request.agent.id, *folder, *executable, selection.servers, turn);
  ARUV_TRY(config);
  const std::string& config_path = *config;

  auto opt = [](const std::optional<std::string>& value) {
    return value ? std::optional<std::string_view>(*value) : std::nullopt;
  };
  const AgentLaunch launch{chat_id,
                           resolved.model,
                           *executable,
                           config_path,
                           prompt,
                           browser_tools,
                           plan,
                           opt(resolved.effort),
                           opt(request.session),
                           opt(request.workspace_path),
                           opt(turn.turn_id),
                           request.compact};
  AgentCommand command = adapter->command(request.program_path, launch);
  if (adapter->id() == "codex") {
    // Codex takes the selected servers on its command line: measure what the fixed arguments
    // leave, then build the command again with the servers that fit.
    const size_t budget = platform::command_line_budget(command.program, command.args);
    plan = plan_codex_mcp(selection.servers, budget, notices);
    command = adapter->command(request.program_path, launch);
  }
  TurnProcess::Launch run{std::move(command),
                          request.agent.label,
                          text,
                          request.workspace_path ? *request.workspace_path : *folder,
                          std::string(chat_id),
                          turn.turn_id};
  auto process = TurnProcess::start(turn, run);
  ARUV_TRY(process);

  services.send({{"type", "start"},
                 {"agent", request.agent.id},
                 {"model", request.model},
                 {"effort", request.effort ? Json(*request.effort) : Json(nullptr)}});
  for (const auto& notice : notices) services.send({{"type", "notice"}, {"code", "mcp_skipped"}, {"text", notice}});

  TurnParseState parse_state(secrets, request.compact);
  TurnMarks marks;
  const bool workspace = request.has_workspace;
  const std::string agent_id = request.agent.id;
  std::function<void(AgentEvent)> on_event = [&](AgentEvent event) {
    const std::string* type = string_member(event, "type");
    if (type && *type == "done") marks.done = true;
    if (workspace && type && *type == "error") {
      const std::string* text = string_member(event, "message");
      if (auto code = classify_failure(agent_id, text ? *text : std::string())) {
        event["code"] = std::string(error_code_name(*code));
        marks.classified_error = true;
      }
    }
    services.send(std::move(event));
  };
  return (*process)->wait({*adapter, parse_state, on_event, marks, workspace, secrets, services.timings});
}

}  // namespace aruv
