#pragma once
// Claude Code CLI: its models, the command line of a chat turn, and its stream-json output.
#include "agents/adapter.h"

namespace aruv {

class ClaudeAdapter final : public AgentAdapter {
 public:
  std::string_view id() const override { return "claude"; }
  std::string_view label() const override { return "Claude Code CLI"; }
  std::string_view program() const override { return "claude"; }
  std::vector<AgentModel> models(ProcessPool& pool) const override;
  AgentCommand command(std::string_view program_path, const AgentLaunch& launch) const override;
  std::vector<AgentEvent> parse_line(std::string_view line, TurnParseState& state) const override;
  std::vector<std::string> commands() const override { return {"compact"}; }
  bool workspace_only() const override { return false; }
  ResolvedModel resolve_model(std::string_view model, std::optional<std::string_view> effort,
                              ProcessPool& pool) const override;
  const FailureSigns& failure_signs() const override;
};

// The --allowedTools value: "mcp__aruv-browser__<tool>" for each browser tool, then
// "mcp__<server>" for each selected server, joined with ",".
std::string claude_allowed_tools(std::span<const std::string> browser_tools, const std::vector<std::string>& servers);

}  // namespace aruv
