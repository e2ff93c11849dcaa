/*
 * Fits Cursor's CLI to the common adapter interface, leaving most of the work to helpers for
 * models, prompt, plugin folder and output parsing. Listing models and resolving a choice both
 * start from cursor_models, so the names offered and the ids sent come from the same source. The
 * command carries no prompt and no effort: the first is composed as a message, the second is part
 * of the model id.
 */
#include "agents/cursor_adapter.h"

#include "agents/cursor_models.h"
#include "agents/cursor_plugin.h"
#include "agents/cursor_prompt.h"
#include "agents/cursor_stream_parser.h"

namespace aruv {

std::vector<AgentModel> CursorAdapter::models(ProcessPool& pool) const {
  std::vector<AgentModel> out;
  for (const auto& group : cursor_models(pool)) out.push_back(cursor_agent_model(group));
  return out;
}

AgentCommand CursorAdapter::command(std::string_view program_path, const AgentLaunch& launch) const {
  // For this adapter mcp_config must be the path of the turn's plugin folder, because it is passed
  // as --plugin-dir.
  std::vector<std::string> args = {"-p",      "--output-format", "stream-json", "--stream-partial-output",
                                   "--force", "--sandbox",       "disabled",    "--model",
                                   std::string(launch.model), "--plugin-dir", std::string(launch.mcp_config)};
  // Added only for a resumed chat; compose_message then leaves the system prompt out, so the two
  // must agree on whether the turn resumes.
  if (launch.resume_session) args.insert(args.end(), {"--resume", std::string(*launch.resume_session)});
  return AgentCommand{std::string(program_path), std::move(args), {{"NO_OPEN_BROWSER", "1"}}};
}

std::vector<AgentEvent> CursorAdapter::parse_line(std::string_view line, TurnParseState& state) const {
  return parse_cursor_line(line, state);
}

const ServerDelivery& CursorAdapter::server_delivery() const { return cursor_plugin_delivery(); }

ResolvedModel CursorAdapter::resolve_model(std::string_view model, std::optional<std::string_view> effort,
                                           ProcessPool& pool) const {
  return {resolve_cursor_model(cursor_models(pool), model, effort), std::nullopt};
}

std::string CursorAdapter::compose_message(const MessageParts& parts) const {
  return compose_cursor_prompt(parts.resumed ? std::nullopt : std::optional<std::string_view>(parts.system_prompt),
                               parts.context, parts.user_text);
}

const FailureSigns& CursorAdapter::failure_signs() const {
  static constexpr std::string_view kIncompatible[] = {
    "unexpected argument", "unknown option", "workspace trust required", "run everything"};
  static constexpr std::string_view kNotReady[] = {
    "not logged in", "authentication required", "please run 'agent login'", "invalid api key", "401 unauthorized"};
  static const FailureSigns kSigns{kIncompatible, kNotReady};
  return kSigns;
}

}  // namespace aruv
