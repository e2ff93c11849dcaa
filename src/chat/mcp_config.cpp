#include "chat/mcp_config.h"

#include "agents/adapter.h"
#include "platform/files.h"

namespace aruv {

Json browser_mcp_config(const std::string& executable_path) {
  Json server = {{"command", executable_path}, {"args", Json::array({"mcp"})}};
  return {{"mcpServers", {{std::string(kBrowserServerName), server}}}};
}

Json turn_mcp_config(const std::string& executable_path, std::span<const McpServerDefinition> servers) {
  Json document = browser_mcp_config(executable_path);
  Json& entries = document["mcpServers"];
  const Json browser = entries[std::string(kBrowserServerName)];
  for (const auto& server : servers) {
    Json entry = server.raw;
    if (server.transport != Transport::Stdio && entry.is_object()) entry["type"] = transport_name(server.transport);
    entries[server.name] = std::move(entry);
  }
  entries[std::string(kBrowserServerName)] = browser;
  return document;
}

Status write_mcp_config(const std::string& path, const Json& document) {
  return platform::write_file_atomic(path, document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n",
                                     platform::FileMode::Private, platform::Replace::Yes, platform::Durability::Transient);
}

}  // namespace aruv
