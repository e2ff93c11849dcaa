/*
 * Hands the selected MCP servers to an agent's server delivery, which writes what the agent will
 * read. write_turn_files lends the delivery a ChatTurnFiles, whose reserve records a path in the
 * ChatTurn before giving it out. The delivery picks from the names, entries or budgeted plan that
 * offered_servers prepares, and its result is returned unchanged.
 */
#include "chat/turn_config.h"

#include "auth/token.h"
#include "chat/mcp_config.h"
#include "library/codex_mcp_plan.h"
#include "platform/dirs.h"

namespace aruv {
namespace {

// The chat folder, with the turn's own paths registered in its record.
class ChatTurnFiles final : public TurnFiles {
 public:
  ChatTurnFiles(const std::string& folder, ChatTurn& turn) : folder_(folder), turn_(turn) {}

  const std::string& folder() const override { return folder_; }

  Result<std::string> reserve(std::string_view suffix) override {
    ARUV_ASSIGN_OR_RETURN(const std::string hex, random_hex());
    std::string path = platform::join_path(folder_, "mcp-turn-" + hex + std::string(suffix));
    // The stop check and the record share one hold of file_lock, so nobody else holding it can
    // come between them. A stop already requested leaves no path behind.
    std::lock_guard lock(turn_.file_lock);
    if (turn_.stop_requested.load()) return make_error("Stopped.");
    turn_.file = path;
    return path;
  }

 private:
  const std::string& folder_;
  ChatTurn& turn_;
};

}  // namespace

TurnServers offered_servers(std::span<const McpServerDefinition> servers, EnvLookup env) {
  TurnServers offered;
  for (const auto& server : servers) offered.names.push_back(server.name);
  offered.entries = server_entries(servers);
  // The lambda copies the span, not the definitions, so the caller's array must outlive it.
  offered.within_budget = [servers, env = std::move(env)](size_t budget, std::vector<std::string>& notices) {
    return env ? plan_codex_mcp(servers, budget, notices, env) : plan_codex_mcp(servers, budget, notices);
  };
  return offered;
}

Result<std::string> write_turn_files(const AgentAdapter& agent, const std::string& folder, std::string_view chat_id,
                                     const std::string& executable, std::span<const McpServerDefinition> servers,
                                     ChatTurn& turn) {
  ChatTurnFiles files(folder, turn);
  const std::optional<std::string_view> turn_id =
      turn.turn_id ? std::optional<std::string_view>(*turn.turn_id) : std::nullopt;
  return agent.server_delivery().write_files(files, {chat_id, turn_id, executable}, offered_servers(servers, {}));
}

}  // namespace aruv
