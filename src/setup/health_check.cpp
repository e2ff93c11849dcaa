#include "setup/health_check.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "auth/handshake.h"
#include "auth/token.h"
#include "endpoint/port.h"
#include "endpoint/stranger.h"
#include "platform/canonical_path.h"
#include "platform/dirs.h"
#include "platform/env.h"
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

// Both paths name one file (links followed).
bool same_file(const std::string& a, const std::string& b) {
  auto real_a = platform::canonical_path(a);
  auto real_b = platform::canonical_path(b);
  return real_a && real_b && *real_a == *real_b;
}

// One manifest file: present, for this host, pointing at the installed program, allowing the extension.
bool check_manifest(Walk& walk, const SetupOptions& options, const HostLocations& where, const std::string& path) {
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
  if (!same_file(manifest->path, where.binary_path)) {
    walk.fail("The manifest " + path + " points at " + manifest->path + ", not at the installed program " +
                  where.binary_path + ", so Chrome would start another program as the host.",
              reinstall);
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
    if (!check_manifest(walk, options, where, **value)) return false;
  }
  for (const std::string& path : where.manifest_paths) {
    if (where.registry_keys.empty() && !check_manifest(walk, options, where, path)) return false;
  }
  return true;
}

// A folder of ours that others may use lets them replace the program or the token inside it.
bool check_private_folder(Walk& walk, const SetupOptions& options, const std::string& path, bool required) {
  using Kind = platform::PathFacts::Kind;
  const std::string install = install_command(options);
  auto facts = platform::path_facts(path);
  if (!facts) {
    walk.fail("Cannot look at the folder " + path + " (" + facts.error().message + ").",
              "Make it readable by you, then run " + install + ".");
    return false;
  }
  if (facts->kind == Kind::Missing && !required) return true;
  if (facts->kind == Kind::Missing) {
    walk.fail("The folder " + path + " is missing.", "Run " + install + ".");
    return false;
  }
  if (facts->kind != Kind::Folder) {
    walk.fail("The folder " + path + " is a link or a file, not a folder of its own.",
              "Remove " + path + ", then run " + install + ".");
    return false;
  }
  if (!facts->ours) {
    walk.fail("The folder " + path + " belongs to another user, who could replace the host program or the token.",
              "Have that user or an administrator remove " + path + ", then run " + install + ".");
    return false;
  }
  if (facts->open_to_others) {
    walk.fail("The folder " + path + " can be read or written by other users, who could replace the host program or the token.",
              "Run chmod 700 " + path + " (install does it too); if others may have changed its files, delete " + path +
                  " and run " + install + ".");
    return false;
  }
  walk.pass("Folder " + path + " is private");
  return true;
}

std::optional<InstallationToken> check_token(Walk& walk, const SetupOptions& options, const std::string& path) {
  using Kind = platform::PathFacts::Kind;
  const std::string install = install_command(options);
  const std::string reinstall = "Run " + install + "; it creates a token when there is none.";
  auto facts = platform::path_facts(path);
  if (!facts) {
    walk.fail("Cannot look at the installation token " + path + " (" + facts.error().message + ").",
              "Make its folder readable by you, then run " + install + ".");
    return std::nullopt;
  }
  if (facts->kind == Kind::Link) {
    walk.fail("The installation token " + path + " is a link; the host and the relays read only a file of their own there.",
              "Delete the link " + path + ", then run " + install + "; it creates a new token.");
    return std::nullopt;
  }
  if (facts->kind == Kind::Missing) {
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
  if (!facts->ours) {
    walk.fail("The installation token " + path + " belongs to another user, who knows it and can change it.",
              "Have that user or an administrator delete it, then run " + install + "; it creates a new token.");
    return std::nullopt;
  }
  if (facts->open_to_others) {
    walk.fail("The installation token " + path + " can be read or written by other users.",
              "Run chmod 600 " + path + "; if others may have read it, delete it, run " + install +
                  " for a new one, then close Chrome and open it again.");
    return std::nullopt;
  }
  walk.pass("Installation token " + path + " is private");
  return std::move(token).value();
}

// The token an agent's relay started from this environment would prove: ARUV_BROWSER_TOKEN
// when set, else the installed file's.
struct RelayToken {
  InstallationToken token;
  std::string source;  // where it came from, for the user
  bool from_environment = false;
};

std::optional<RelayToken> relay_token(Walk& walk, InstallationToken file_token, const std::string& path) {
  auto from_env = platform::env_var(kTokenVariable);
  if (!from_env) {
    walk.fail(std::string(kTokenVariable) + " cannot be read: " + from_env.error().message + ".",
              std::string("Unset ") + kTokenVariable + "; relays then read " + path + ".");
    return std::nullopt;
  }
  if (!*from_env) return RelayToken{std::move(file_token), "the file " + path, false};
  auto token = token_from_text(std::move(**from_env));
  if (!token) {
    walk.fail(std::string(kTokenVariable) + " is set but has the wrong length: it must be 32 to 256 characters.",
              std::string("Unset ") + kTokenVariable + "; relays then read " + path + ".");
    return std::nullopt;
  }
  return RelayToken{std::move(token).value(), kTokenVariable, true};
}

bool check_running_host(Walk& walk, const RelayToken& relay, const std::string& token_path) {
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
  ignore_error(socket->set_read_timeout(kHandshakeTimeout), "without it the handshake may wait longer");
  ignore_error(socket->set_write_timeout(kHandshakeTimeout), "without it the handshake may wait longer");
  platform::Socket read_side = socket->share();
  BufferedReader reader(read_side);
  auto proved = authenticate_client_side(reader, *socket, relay.token, client_view(*socket));
  ignore_error(socket->shutdown_both(), "the check is done with the connection");
  if (!proved && proved.error().code == ErrorCode::CredentialsRefused) {
    if (relay.from_environment) {
      walk.fail("The host on " + address + " holds another installation token than " + kTokenVariable +
                    ", so relays started with it are refused.",
                std::string("Unset ") + kTokenVariable + " (relays then read " + token_path + "), or set it to that file's token.");
    } else {
      walk.fail("The host on " + address + " holds a different installation token: two installations are in use.",
                "Install once more with this installer, then close Chrome and open it again so the host reads the token.");
    }
    return false;
  }
  if (!proved) {
    walk.fail(stranger_on_port_text(address, proved.error().message), kStrangerOnPortFix);
    return false;
  }
  walk.pass("The host on " + address + " holds the same installation token as " + relay.source);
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
  if (!check_private_folder(walk, options, where.install_dir, true)) return walk.report;
  if (!check_private_folder(walk, options, platform::join_path(where.install_dir, kChatFolderName), false)) return walk.report;
  auto token = check_token(walk, options, where.token_path);
  if (!token) return walk.report;
  auto relay = relay_token(walk, std::move(token).value(), where.token_path);
  if (!relay) return walk.report;
  if (!check_running_host(walk, *relay, where.token_path)) return walk.report;
  check_agents(walk);
  return walk.report;
}

}  // namespace aruv
