/*
 * Combines a checked request, its selection and the turn's setting into the command, input and
 * working folder to launch. The adapter supplies what differs between agents: the composed input,
 * the way servers are delivered and the command line.
 */
#include "chat/prepared_turn.h"

#include "chat/turn_config.h"
#include "chat/turn_text.h"

namespace aruv {
namespace {

// The result points into `value`, which must outlive it; a temporary would leave it dangling.
std::optional<std::string_view> view(const std::optional<std::string>& value) {
  return value ? std::optional<std::string_view>(*value) : std::nullopt;
}

}  // namespace

PreparedTurn prepare_turn(const TurnRequest& request, const TurnSelection& selection, const AgentAdapter& adapter,
                          const TurnSetting& setting) {
  PreparedTurn prepared;
  prepared.notices = selection.notices;
  const std::string prompt = system_prompt(request.has_workspace);
  prepared.input = adapter.compose_message({request.compact, selection.skill_prompt, request.context, request.text,
                                            prompt, request.session.has_value()});
  prepared.working_dir = request.workspace_path ? *request.workspace_path : setting.chat_folder;

  // Used by the planner and for the final plan, so both get the same command for the same plan.
  // The launch holds views into the request and the setting and is used up within the call.
  auto command_of = [&](const McpPlan& plan) {
    const AgentLaunch launch{setting.chat_id,
                             setting.model.model,
                             setting.executable,
                             setting.config_path,
                             prompt,
                             setting.browser_tools,
                             plan,
                             view(setting.model.effort),
                             view(request.session),
                             view(request.workspace_path),
                             view(setting.turn_id),
                             request.compact};
    return adapter.command(request.program_path, launch);
  };
  const McpPlan plan =
      adapter.server_delivery().plan(offered_servers(selection.servers, setting.env), command_of, prepared.notices);
  prepared.command = command_of(plan);
  return prepared;
}

}  // namespace aruv
