/*
 * Takes one "send" from request to finished agent process. run_turn validates it, resolves skill
 * and servers, writes the turn's files and has prepare_turn build the command; run_prepared_turn
 * then starts the process and forwards its events through services.send. A step that fails returns
 * its error at once and skips the rest, leaving the caller to report it and to remove the file
 * registered in the ChatTurn. What a turn needs from outside comes in through TurnServices.
 */
#include "chat/run_turn.h"

#include "agents/turn_parse_state.h"
#include "chat/failure_codes.h"
#include "chat/prepared_turn.h"
#include "chat/turn_config.h"
#include "library/load.h"
#include "platform/chat_dir.h"
#include "platform/env.h"
#include "platform/files.h"
#include "tools/catalogue.h"

namespace aruv {

TurnServices system_turn_services(ProcessPool& pool, std::function<void(Json)> send) {
  TurnServices services{.pool = pool};
  services.send = std::move(send);
  services.executable_path = platform::own_executable_path;
  services.prepare_chat_dir = []() -> Result<std::string> {
    auto made = create_chat_dir();
    // The panel shows a code beside the message: this failure shows the system's text alone.
    if (!made) return make_error(std::move(made).take_error().with_context("Cannot create " + chat_dir()).message);
    return made;
  };
  return services;
}

namespace {

// Starts the agent, announces the turn and forwards its events until it ends.
Status run_prepared_turn(std::string_view chat_id, const TurnRequest& request, const SecretSet& secrets,
                         PreparedTurn prepared, ChatTurn& turn, const TurnServices& services) {
  const AgentAdapter& adapter = *request.agent;
  TurnProcess::Launch run{std::move(prepared.command), std::string(adapter.label()), std::move(prepared.input),
                          std::move(prepared.working_dir), std::string(chat_id), turn.turn_id};
  // Comes before the "start" event, so a launch that fails yields its error without a turn having
  // been announced.
  ARUV_ASSIGN_OR_RETURN(auto process, TurnProcess::start(turn, run));

  services.send({{"type", "start"},
                 {"agent", adapter.id()},
                 {"model", request.model},
                 {"effort", request.effort ? Json(*request.effort) : Json(nullptr)}});
  // Servers that cannot be used do not fail the turn; each notice follows "start" as an event of
  // its own.
  for (const auto& notice : prepared.notices)
    services.send({{"type", "notice"}, {"code", "mcp_skipped"}, {"text", notice}});

  TurnParseState parse_state(secrets, request.compact);
  TurnMarks marks;
  const bool workspace = request.has_workspace;
  std::function<void(AgentEvent)> on_event = [&](AgentEvent event) {
    const std::string* type = string_member(event, "type");
    if (type && *type == "done") marks.done = true;
    // Only turns with a workspace get their errors classified. A match sets the event's "code",
    // over any it had; a text without a match leaves the event as it came.
    if (workspace && type && *type == "error") {
      const std::string* text = string_member(event, "message");
      if (auto code = classify_failure(adapter, text ? *text : std::string())) {
        event["code"] = error_code_name(*code);
        marks.classified_error = true;
      }
    }
    // Must stay last: `type` points into the event that is moved away here.
    services.send(std::move(event));
  };
  return process->wait({adapter, parse_state, on_event, marks, workspace, secrets, services.timings});
}

}  // namespace

Status run_turn(std::string_view chat_id, const SendMessage& message, ChatTurn& turn, const TurnServices& services) {
  // Checked before anything is created, so a refused request leaves no folder or file behind.
  ARUV_ASSIGN_OR_RETURN(const TurnRequest request, validate_turn_request(message, services.checks));
  const AgentAdapter* adapter = request.agent;

  ARUV_ASSIGN_OR_RETURN(const std::string executable, services.executable_path());
  TurnSelection selection;
  // A compact request keeps the empty selection: the library is not loaded, and there are no
  // servers, skill prompt or secrets.
  if (!request.compact) {
    ARUV_ASSIGN_OR_RETURN(selection, prepare_selection({*adapter, request.workspace_path, request.mcp, request.skill_id,
                                                        request.text, request.context},
                                                       services.load_library, native_path_style()));
  }
  ARUV_ASSIGN_OR_RETURN(const std::string folder, services.prepare_chat_dir());
  // Needs the selected servers and must precede prepare_turn, because the path it returns goes
  // into the agent's launch.
  ARUV_ASSIGN_OR_RETURN(const std::string config, write_turn_files(*adapter, folder, chat_id, executable, selection.servers, turn));

  // A view into `request`, which lives until this function returns.
  std::optional<std::string_view> effort;
  if (request.effort) effort = *request.effort;
  const TurnSetting setting{chat_id,
                            turn.turn_id,
                            executable,
                            folder,
                            config,
                            adapter->resolve_model(request.model, effort, services.pool),
                            tool_names(),
                            [](const std::string& name) { return platform::env_var(name.c_str()); }};
  PreparedTurn prepared = prepare_turn(request, selection, *adapter, setting);
  return run_prepared_turn(chat_id, request, selection.secrets, std::move(prepared), turn, services);
}

}  // namespace aruv
