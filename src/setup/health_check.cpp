#include "setup/health_check.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "auth/handshake.h"
#include "auth/token.h"
#include "endpoint/port.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/program_lookup.h"
#include "platform/registry.h"
#include "platform/socket.h"
#include "setup/host_manifest.h"
#include "util/text.h"

namespace aruv {

namespace {

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kConnectTimeout = 2s;
constexpr std::chrono::milliseconds kHandshakeTimeout = 5s;
constexpr const char* kAgentPrograms[] = {"claude", "codex", "cursor-agent"};

std::string install_command(const SetupOptions& options) {
  std::string command = "aruv-browser-setup install --extension-id ";
  command += options.extension_id.empty() ? "ID" : options.extension_id;
  if (options.host_name != kDefaultHostName) command += " --host-name " + options.host_name;
  if (!options.user_data_dir.empty()) command += " --user-data-dir " + options.user_data_dir;
  return command;
}

struct Walk {
  CheckReport report;
  void pass(std::string text) { report.lines.push_back({true, std::move(text), {}}); }
  void fail(std::string text, std::string fix) { report.lines.push_back({false, std::move(text), std::move(fix)}); }
};

// One manifest file: present, for this host, pointing at a program that exists, allowing the extension.
bool check_manifest(Walk& walk, const SetupOptions& options, const std::string& path) {
  const std::string reinstall = "Run " + install_command(options) + ".";
  if (!platform::path_exists(path)) {
    walk.fail("The manifest " + path + " is missing, so Chrome cannot find the host.", reinstall);
    return false;
  }
  auto text = platform::read_file(path);
  if (!text) {
    walk.fail("Cannot read the manifest " + path + " (" + text.error().message + ").", reinstall);
    return false;
  }
  auto manifest = parse_manifest(*text);
  if (!manifest) {
    walk.fail("The manifest " + path + " is not valid (" + manifest.error().message + ").", reinstall);
    return false;
  }
  if (manifest->name != options.host_name) {
    walk.fail("The manifest " + path + " names the host \"" + manifest->name + "\", not \"" + options.host_name + "\".",
              reinstall);
    return false;
  }
  if (!platform::is_absolute_path(manifest->path) || !platform::path_exists(manifest->path)) {
    walk.fail("The manifest " + path + " points at " + manifest->path + ", which does not exist.", reinstall);
    return false;
  }
  if (!options.extension_id.empty()) {
    const std::string origin = extension_origin(options.extension_id);
    const auto& allowed = manifest->allowed_origins;
    if (std::find(allowed.begin(), allowed.end(), origin) == allowed.end()) {
      walk.fail("The manifest " + path + " does not allow the extension " + options.extension_id +
                    ", so Chrome refuses to start the host for it.",
                "Run " + install_command(options) + " with the id chrome://extensions shows.");
      return false;
    }
  } else if (manifest->allowed_origins.empty()) {
    walk.fail("The manifest " + path + " allows no extension.", reinstall);
    return false;
  }
  walk.pass("Manifest " + path + " points at " + manifest->path);
  return true;
}

bool check_registration(Walk& walk, const SetupOptions& options, const HostLocations& where) {
  for (const std::string& key : where.registry_keys) {
    auto value = platform::user_key_default(key);
    const std::string reinstall = "Run " + install_command(options) + ".";
    if (!value) {
      walk.fail(value.error().message + ".", reinstall);
      return false;
    }
    if (!*value) {
      walk.fail("The registry key HKEY_CURRENT_USER\\" + key + " is missing, so Chrome cannot find the host.", reinstall);
      return false;
    }
    if (!check_manifest(walk, options, **value)) return false;
  }
  for (const std::string& path : where.manifest_paths) {
    if (where.registry_keys.empty() && !check_manifest(walk, options, path)) return false;
  }
  return true;
}

std::optional<InstallationToken> check_token(Walk& walk, const SetupOptions& options, const std::string& path) {
  const std::string reinstall = "Run " + install_command(options) + "; it creates a token when there is none.";
  if (!platform::path_exists(path)) {
    walk.fail("The installation token " + path + " is missing, so the host cannot start.", reinstall);
    return std::nullopt;
  }
  auto text = platform::read_file(path);
  if (!text) {
    walk.fail("Cannot read the installation token " + path + " (" + text.error().message + ").",
              "Make the file readable by you, or delete it and " + reinstall);
    return std::nullopt;
  }
  auto token = token_from_text(std::move(text).value());
  if (!token) {
    walk.fail("The installation token " + path + " has the wrong length: it must be 32 to 256 characters.",
              "Delete the file, then " + reinstall);
    return std::nullopt;
  }
  auto shared = platform::readable_by_others(path);
  if (!shared || *shared) {
    walk.fail("The installation token " + path + " can be read by other users.",
              "Run chmod 600 " + path + ", or delete it and " + reinstall);
    return std::nullopt;
  }
  walk.pass("Installation token " + path + " is private");
  return std::move(token).value();
}

bool check_running_host(Walk& walk, const InstallationToken& token) {
  auto port = parse_port();
  if (!port) {
    walk.fail("ARUV_BROWSER_PORT is invalid: " + port.error().message + ".", "Unset ARUV_BROWSER_PORT or give a port number.");
    return false;
  }
  const std::string address = "127.0.0.1:" + std::to_string(*port);
  auto socket = platform::Socket::connect_loopback(*port, kConnectTimeout);
  if (!socket) {
    walk.fail("The host is not running: nothing answers on " + address + " (" + socket.error().message + ").",
              "Open the extension in Chrome; Chrome starts the host for it.");
    return false;
  }
  (void)socket->set_read_timeout(kHandshakeTimeout);
  (void)socket->set_write_timeout(kHandshakeTimeout);
  platform::Socket read_side = socket->share();
  BufferedReader reader(read_side);
  auto proved = authenticate_client_side(reader, *socket, token);
  (void)socket->shutdown_both();
  if (!proved && proved.error().message == "Authentication failed") {
    walk.fail("The host on " + address + " holds a different installation token: two installations are in use.",
              "Install once more with this installer, then close Chrome and open it again so the host reads the token.");
    return false;
  }
  if (!proved) {
    walk.fail("Something that is not an Aruv Browser host holds " + address + " (" + proved.error().message + ").",
              "Stop that program, or set ARUV_BROWSER_PORT to a free port for Chrome and the agents.");
    return false;
  }
  walk.pass("The host on " + address + " holds the same installation token");
  return true;
}

void check_agents(Walk& walk) {
  std::vector<std::string> found;
  for (const char* name : kAgentPrograms) {
    if (auto path = platform::find_program(name)) found.push_back(std::string(name) + " (" + *path + ")");
  }
  if (found.empty()) {
    walk.fail("No agent CLI on PATH: none of claude, codex or cursor-agent was found.",
              "Install Claude Code, Codex or Cursor CLI, and make sure its folder is on PATH.");
    return;
  }
  std::string text = "Agent CLIs on PATH: ";
  for (size_t i = 0; i < found.size(); ++i) text += (i ? ", " : "") + found[i];
  walk.pass(text);
}

}  // namespace

CheckReport run_health_check(const SetupOptions& options, const HostLocations& where) {
  Walk walk;
  if (!check_registration(walk, options, where)) return walk.report;
  auto token = check_token(walk, options, where.token_path);
  if (!token) return walk.report;
  if (!check_running_host(walk, *token)) return walk.report;
  check_agents(walk);
  return walk.report;
}

}  // namespace aruv
