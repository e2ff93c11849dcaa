#pragma once
// Cursor CLI: models learnt from the CLI itself, the command line of a chat turn, and its
// stream-json output.
#include "agents/adapter.h"

namespace aruv {

class CursorAdapter final : public AgentAdapter {
 public:
  std::string_view id() const override { return "cursor"; }
  std::string_view label() const override { return "Cursor CLI"; }
  std::string_view program() const override { return "cursor-agent"; }
  std::vector<AgentModel> models(ProcessPool& pool) const override;
  AgentCommand command(std::string_view program_path, const AgentLaunch& launch) const override;
  std::vector<AgentEvent> parse_line(std::string_view line, TurnParseState& state) const override;
  std::vector<std::string> commands() const override { return {}; }
  bool workspace_only() const override { return true; }
  // The effort lives in the CLI id, so none is returned.
  ResolvedModel resolve_model(std::string_view model, std::optional<std::string_view> effort,
                              ProcessPool& pool) const override;
  // Cursor runs the servers of its own configuration; ours comes in a plugin folder of the turn.
  const ServerDelivery& server_delivery() const override;
  const FailureSigns& failure_signs() const override;
  // Cursor takes no system prompt of its own: the instructions travel in the message, and a
  // resumed session already has them.
  std::string compose_message(const MessageParts& parts) const override;
};

}  // namespace aruv
