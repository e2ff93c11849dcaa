#include "chat/mcp_config.h"

#include "agents/adapter.h"
#include "platform/files.h"

namespace aruv {

Json browser_mcp_config(const std::string& executable_path) {
  Json server = {{"command", executable_path}, {"args", Json::array({"mcp"})}};
  return {{"mcpServers", {{std::string(kBrowserServerName), server}}}};
}

Status write_mcp_config(const std::string& path, const Json& document) {
  return platform::write_file_atomic(path, document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n", platform::FileMode::Private);
}

}  // namespace aruv
