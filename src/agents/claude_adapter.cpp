/*
 * Describes Claude Code to the chat: a fixed model list, the arguments of one turn, and the
 * phrases that mark its failures. command() builds the arguments from the launch data and
 * claude_allowed_tools(), while output lines go straight to parse_claude_line(), which keeps its
 * progress in the caller's TurnParseState. The adapter itself holds no state.
 */
#include "agents/claude_adapter.h"

#include "agents/claude_stream_parser.h"

namespace aruv {
namespace {

constexpr const char* kModels[] = {"haiku", "sonnet", "opus", "fable"};
constexpr const char* kEfforts[] = {"low", "medium", "high", "xhigh", "max"};
// Built-in tools of a turn in a workspace; without one the agent gets MCP tools only.
constexpr const char* kWorkspaceTools = "Bash,PowerShell,Read,Edit,Write,Glob,Grep";

}  // namespace

std::vector<AgentModel> ClaudeAdapter::models(ProcessPool&) const {
  std::vector<AgentModel> out;
  // Each model offers the same effort words, and nullopt leaves the extension with none
  // preselected.
  for (const char* id : kModels) out.push_back({id, {std::begin(kEfforts), std::end(kEfforts)}, std::nullopt});
  return out;
}

std::string claude_allowed_tools(std::span<const std::string> browser_tools, const std::vector<std::string>& servers) {
  std::string out;
  // The comma goes in only once out has text, so there is no leading or trailing one. Tool "click"
  // and server "files" give "mcp__aruv-browser__click,mcp__files".
  auto add = [&](std::string_view a, std::string_view b) {
    if (!out.empty()) out += ',';
    out.append(a).append(b);
  };
  for (const auto& tool : browser_tools) add(kBrowserToolPrefix, tool);
  for (const auto& server : servers) add("mcp__", server);
  return out;
}

AgentCommand ClaudeAdapter::command(std::string_view program_path, const AgentLaunch& launch) const {
  const bool ordinary = !launch.compact;
  // A compact run never counts as a workspace turn, even when the launch names a workspace, so it
  // gets neither the built-in tools nor the bypassed permission mode.
  const bool workspace_turn = ordinary && launch.workspace.has_value();
  std::vector<std::string> args = {"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                                   "--model", std::string(launch.model), "--strict-mcp-config",
                                   "--tools", workspace_turn ? kWorkspaceTools : ""};
  if (workspace_turn) args.insert(args.end(), {"--permission-mode", "bypassPermissions"});
  if (workspace_turn || launch.compact) args.insert(args.end(), {"--setting-sources", "", "--no-chrome"});
  // MCP servers, allowed tools and the system prompt belong to ordinary turns; a compact run
  // leaves out all three but can still resume a session below.
  if (ordinary) {
    args.insert(args.end(), {"--mcp-config", std::string(launch.mcp_config)});
    args.insert(args.end(), {"--allowedTools", claude_allowed_tools(launch.browser_tools, launch.mcp_plan.server_names)});
    args.insert(args.end(), {"--append-system-prompt", std::string(launch.system_prompt)});
  }
  if (launch.effort) args.insert(args.end(), {"--effort", std::string(*launch.effort)});
  if (launch.resume_session) args.insert(args.end(), {"--resume", std::string(*launch.resume_session)});
  // The empty last member means that this agent asks for no environment changes.
  return AgentCommand{std::string(program_path), std::move(args), {}};
}

std::vector<AgentEvent> ClaudeAdapter::parse_line(std::string_view line, TurnParseState& state) const {
  return parse_claude_line(line, state);
}

ResolvedModel ClaudeAdapter::resolve_model(std::string_view model, std::optional<std::string_view> effort,
                                           ProcessPool&) const {
  // The model and effort pass through unchanged, so the pool is not needed; the copies free the
  // result from the caller's views.
  return {std::string(model), effort ? std::optional<std::string>(*effort) : std::nullopt};
}

const FailureSigns& ClaudeAdapter::failure_signs() const {
  static constexpr std::string_view kIncompatible[] = {
    "unexpected argument", "unrecognized option", "unknown option", "unknown flag", "invalid permission mode",
    "bypasspermissions mode is disabled", "cannot use --dangerously-skip-permissions", "ebadplatform"};
  static constexpr std::string_view kNotReady[] = {
    "not logged in", "authentication required", "missing api key", "invalid api key", "401 unauthorized",
    "please run /login", "run claude auth login", "authentication_error"};
  // Static, so the returned reference stays valid after the call.
  static const FailureSigns kSigns{kIncompatible, kNotReady};
  return kSigns;
}

}  // namespace aruv
