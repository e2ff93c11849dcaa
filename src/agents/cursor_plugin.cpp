/*
 * Writes the two JSON files that make up a plugin folder and hands the folder's path to the turn.
 * PluginDelivery reserves a folder among the turn's files, and write_cursor_plugin fills an "aruv"
 * folder inside it with a manifest and an mcp.json. The latter names the executable to start and
 * its environment, gathered from this process at the time of writing. The token's value stays out
 * of both files; a reference to the variable is written instead. The first step that fails ends
 * the work with its error.
 */
#include "agents/cursor_plugin.h"

#include "agents/adapter.h"
#include "auth/token.h"
#include "platform/dirs.h"
#include "platform/env.h"
#include "platform/files.h"
#include "util/json.h"
#include "util/utf8.h"

namespace aruv {
namespace {

// The outer level fails for a value that is not valid Unicode, and the inner one is empty for an
// unset variable; here both become nullopt.
std::optional<std::string> unicode_variable(const char* name) {
  auto value = platform::env_var(name);
  return value ? *value : std::nullopt;
}

}  // namespace

CursorPluginEnvironment own_plugin_environment() {
  CursorPluginEnvironment environment;
  environment.port = unicode_variable("ARUV_BROWSER_PORT");
  environment.local_app_data = unicode_variable("LOCALAPPDATA");
  environment.xdg_data_home = unicode_variable("XDG_DATA_HOME");
  environment.system_root = unicode_variable("SYSTEMROOT");
  // Read directly because unicode_variable would make an invalid value look unset.
  auto token = platform::env_var(kTokenVariable);
  // An invalid value is still present: Cursor passes on whatever it holds.
  environment.token_present = !token || token->has_value();
  return environment;
}

std::string cursor_plugin_manifest() {
  return Json{{"description", "Aruv Browser tools"}, {"name", "aruv"}, {"version", "0.3.0"}}.dump();
}

std::string cursor_plugin_mcp_json(std::string_view chat_id, std::optional<std::string_view> turn_id,
                                   std::string_view executable_path, const CursorPluginEnvironment& environment) {
  Json env = Json::object();
  env["ARUV_BROWSER_CHAT"] = std::string(chat_id);
  if (turn_id) env["ARUV_BROWSER_TURN"] = std::string(*turn_id);
  // An unset variable gets no key, rather than an empty value.
  auto copy = [&](const char* name, const std::optional<std::string>& value) {
    if (value) env[name] = *value;
  };
  copy("ARUV_BROWSER_PORT", environment.port);
  copy("LOCALAPPDATA", environment.local_app_data);
  copy("XDG_DATA_HOME", environment.xdg_data_home);
  copy("SYSTEMROOT", environment.system_root);
  if (environment.token_present) env[kTokenVariable] = std::string(kCursorTokenReference);
  Json server = {{"args", Json::array({"mcp"})}, {"command", std::string(executable_path)}, {"env", std::move(env)}};
  // The replace handler turns invalid UTF-8, say in the chat id, into U+FFFD; the default handler
  // would throw.
  return Json{{"mcpServers", {{std::string(kBrowserServerName), std::move(server)}}}}.dump(
      -1, ' ', false, Json::error_handler_t::replace);
}

Status write_cursor_plugin(const std::string& directory, std::string_view chat_id,
                           std::optional<std::string_view> turn_id, std::string_view executable_path) {
  // Checked up front because the JSON dump would replace the bad bytes and so name a different
  // path.
  if (!is_valid_utf8(executable_path))
    return make_error("The path of Aruv Browser is not valid Unicode; Cursor cannot start it.");
  const std::string manifest_folder = platform::join_path(directory, ".cursor-plugin");
  // The panel shows a code beside the message: these failures show the system's text alone.
  if (auto made = platform::create_folders(manifest_folder); !made)
    return make_error(std::move(made).take_error().with_context("Cannot create " + manifest_folder).message);
  auto write = [](const std::string& path, const std::string& content) -> Status {
    if (auto written = platform::write_file_atomic(path, content, platform::FileMode::Private, platform::Replace::Yes,
                                                   platform::Durability::Transient);
        !written)
      return make_error(std::move(written).take_error().with_context("Cannot write " + path).message);
    return {};
  };
  ARUV_TRY(write(platform::join_path(manifest_folder, "plugin.json"), cursor_plugin_manifest()));
  return write(platform::join_path(directory, "mcp.json"),
               cursor_plugin_mcp_json(chat_id, turn_id, executable_path, own_plugin_environment()));
}

namespace {

class PluginDelivery final : public ServerDelivery {
 public:
  Result<std::string> write_files(TurnFiles& files, const TurnFilesInput& input, const TurnServers&) const override {
    ARUV_ASSIGN_OR_RETURN(const std::string folder, files.reserve(""));
    // Just a path so far: the folder comes into being when write_cursor_plugin creates the
    // manifest folder inside it.
    const std::string plugin = platform::join_path(folder, "aruv");
    ARUV_TRY(write_cursor_plugin(plugin, input.chat_id, input.turn_id, input.executable));
    return plugin;
  }
  bool runs_own_servers() const override { return true; }
};

}  // namespace

// The object has no state, so one instance can serve every turn.
const ServerDelivery& cursor_plugin_delivery() {
  static const PluginDelivery kDelivery;
  return kDelivery;
}

}  // namespace aruv
