#pragma once
// Codex CLI: the models it has cached, the command line of a chat turn (everything the turn
// configures goes in as "-c" overrides) and its JSON event output.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "util/result.h"

namespace aruv {

// This program's environment: nullopt when a variable is unset, an error when its value is not
// valid Unicode.
using EnvLookup = std::function<Result<std::optional<std::string>>(const std::string&)>;

class CodexAdapter final : public AgentAdapter {
 public:
  std::string_view id() const override { return "codex"; }
  std::string_view label() const override { return "Codex CLI"; }
  std::string_view program() const override { return "codex"; }
  std::vector<AgentModel> models(ProcessPool& pool) const override;
  AgentCommand command(std::string_view program_path, const AgentLaunch& launch) const override;
  std::vector<AgentEvent> parse_line(std::string_view line, TurnParseState& state) const override;
  std::vector<std::string> commands() const override { return {}; }
  bool workspace_only() const override { return false; }
  // Codex writes its model cache when it first runs; until then there is nothing to list.
  std::string_view no_models_note() const override {
    return "Codex has not listed its models yet. Run Codex once in a terminal, then reopen this panel.";
  }
  ResolvedModel resolve_model(std::string_view model, std::optional<std::string_view> effort,
                              ProcessPool& pool) const override;
  // Codex runs without its user configuration: the command line is the only way in, for as many
  // servers as its length limit leaves room for.
  const ServerDelivery& server_delivery() const override;
  const FailureSigns& failure_signs() const override;
  bool cmd_launcher_needs_local_folder() const override { return false; }
};

// The Codex home folder: CODEX_HOME when set and not empty, else USERPROFILE (even empty; Windows
// only) or HOME joined with ".codex"; none without any of them.
std::optional<std::string> codex_home(const EnvLookup& env);

// The models of a "models_cache.json" text, in file order; none when it is not valid JSON.
std::vector<AgentModel> parse_codex_models(std::string_view text);

// The command of a turn, with this program's environment given.
AgentCommand codex_command(std::string_view program_path, const AgentLaunch& launch, const EnvLookup& env);

}  // namespace aruv
