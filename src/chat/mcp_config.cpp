/*
 * Keys each server's raw entry by its name and wraps the result as a turn's MCP file.
 */
#include "chat/mcp_config.h"

namespace aruv {

Json server_entries(std::span<const McpServerDefinition> servers) {
  Json entries = Json::object();
  for (const auto& server : servers) {
    Json entry = server.raw;
    if (server.transport != Transport::Stdio && entry.is_object()) entry["type"] = transport_name(server.transport);
    // Of two servers with the same name, the later one stays.
    entries[server.name] = std::move(entry);
  }
  return entries;
}

Json turn_mcp_config(const std::string& executable_path, std::span<const McpServerDefinition> servers) {
  return mcp_file_document(executable_path, server_entries(servers));
}

}  // namespace aruv
