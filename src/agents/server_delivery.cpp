/*
 * Delivers a turn's servers through an MCP file and returns the path for the launch. The default
 * plan carries just the names, since the entries travel in the file.
 */
#include "agents/server_delivery.h"

#include "agents/adapter.h"
#include "agents/mcp_file.h"
#include "platform/dirs.h"

namespace aruv {
namespace {

class McpFileDelivery final : public ServerDelivery {
 public:
  Result<std::string> write_files(TurnFiles& files, const TurnFilesInput& input,
                                  const TurnServers& servers) const override {
    // The shared file's content depends on the executable alone, so turns without selected servers
    // can use one path; selected servers need a file of the turn's own.
    if (servers.names.empty()) return write_shared_mcp_file(files.folder(), input.executable);
    ARUV_ASSIGN_OR_RETURN(std::string path, files.reserve(".json"));
    ARUV_TRY(write_mcp_config(path, mcp_file_document(input.executable, servers.entries)));
    return path;
  }
};

}  // namespace

McpPlan ServerDelivery::plan(const TurnServers& servers, const std::function<AgentCommand(const McpPlan&)>&,
                             std::vector<std::string>&) const {
  McpPlan plan;
  plan.server_names = servers.names;
  return plan;
}

const ServerDelivery& mcp_file_delivery() {
  // Stateless, so one instance serves concurrent turns.
  static const McpFileDelivery kDelivery;
  return kDelivery;
}

Result<std::string> write_shared_mcp_file(const std::string& folder, const std::string& executable) {
  const std::string path = platform::join_path(folder, "mcp.json");
  ARUV_TRY(write_mcp_config(path, browser_mcp_config(executable)));
  return path;
}

}  // namespace aruv
