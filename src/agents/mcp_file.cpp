/*
 * Builds the JSON that names our browser server, alone or beside the selected ones, and writes it
 * to disk.
 */
#include "agents/mcp_file.h"

#include "agents/adapter.h"
#include "platform/files.h"

namespace aruv {

Json browser_mcp_config(const std::string& executable_path) {
  Json server = {{"command", executable_path}, {"args", Json::array({"mcp"})}};
  return {{"mcpServers", {{std::string(kBrowserServerName), server}}}};
}

Json mcp_file_document(const std::string& executable_path, const Json& entries) {
  Json document = browser_mcp_config(executable_path);
  Json& servers = document["mcpServers"];
  // Copied by value before the loop: an entry with our name would overwrite the original, and the
  // copy then puts it back.
  const Json browser = servers[std::string(kBrowserServerName)];
  for (const auto& [name, entry] : entries.items()) servers[name] = entry;
  servers[std::string(kBrowserServerName)] = browser;
  return document;
}

Status write_mcp_config(const std::string& path, const Json& document) {
  // With the replace handler, invalid UTF-8 becomes U+FFFD instead of making dump throw.
  return platform::write_file_atomic(path, document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n",
                                     platform::FileMode::Private, platform::Replace::Yes, platform::Durability::Transient);
}

}  // namespace aruv
