/*
 * Composes the input, picks the working folder and builds the agent's command from a request, its
 * selection and the turn's settings. An adapter that takes servers on the command line is asked
 * for its command twice: once to measure, once for the command that runs.
 */
#include "chat/prepared_turn.h"

#include "chat/turn_text.h"
#include "library/codex_mcp_plan.h"
#include "platform/command_line_budget.h"

namespace aruv {
namespace {

// The result borrows the string, so the optional passed in must outlive it.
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

  McpPlan plan;
  for (const auto& server : selection.servers) plan.server_names.push_back(server.name);
  // Filled by position: the four view() values share one type, so swapping two would compile
  // unnoticed.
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
  if (adapter.server_delivery() == ServerDelivery::CommandLine) {
    // Measure what the fixed arguments leave of the command line, then take the servers that fit.
    const AgentCommand fixed = adapter.command(request.program_path, launch);
    const size_t budget = platform::command_line_budget(fixed.program, fixed.args);
    // Replaces the list of all selected names. The selection's notices must already be in
    // prepared.notices, so that those for servers left out here follow them.
    plan = plan_codex_mcp(selection.servers, budget, prepared.notices, setting.env);
  }
  prepared.command = adapter.command(request.program_path, launch);
  return prepared;
}

}  // namespace aruv
