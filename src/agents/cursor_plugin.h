#pragma once
// The per-turn plugin folder through which Cursor starts our browser server.
#include <optional>
#include <string>
#include <string_view>

#include "agents/server_delivery.h"
#include "util/result.h"

namespace aruv {

// Cursor fills this in from its own environment, so the token is never written to a file.
inline constexpr std::string_view kCursorTokenReference = "${env:ARUV_BROWSER_TOKEN}";

// This program's variables the browser server inherits through the plugin; nullopt when unset
// or not valid Unicode.
struct CursorPluginEnvironment {
  std::optional<std::string> port, local_app_data, xdg_data_home, system_root;
  bool token_present = false;
};

CursorPluginEnvironment own_plugin_environment();

// The two files' contents: compact JSON, keys in sorted order.
std::string cursor_plugin_manifest();
std::string cursor_plugin_mcp_json(std::string_view chat_id, std::optional<std::string_view> turn_id,
                                   std::string_view executable_path, const CursorPluginEnvironment& environment);

// D/.cursor-plugin/plugin.json and D/mcp.json. "Cannot create {path}: {error}" or "Cannot write
// {path}: {error}"; a refusal when the executable path is not valid Unicode.
Status write_cursor_plugin(const std::string& directory, std::string_view chat_id,
                           std::optional<std::string_view> turn_id, std::string_view executable_path);

// A plugin folder of the turn's own, F/aruv with F reserved in the turn's files, is where Cursor
// finds our server; the selected servers are not passed (Cursor runs its own).
const ServerDelivery& cursor_plugin_delivery();

}  // namespace aruv
