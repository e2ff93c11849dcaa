/*
 * Follows the chain from the browser's policies to an agent's tool call and stops at the first
 * broken link, since later checks would mostly report its consequences. The checks add their lines
 * to one shared Walk, and those that can end the walk return false or nothing after writing the
 * failure themselves. Walk also carries facts forward: the allowed origins from the manifest to
 * the advice about a silent port, and the running host to the PATH lookup. The token takes its own
 * way, from check_token through relay_token to check_running_host.
 */
#include "setup/health_check.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "auth/handshake.h"
#include "auth/token.h"
#include "endpoint/deadline_reader.h"
#include "endpoint/port.h"
#include "endpoint/stranger.h"
#include "platform/canonical_path.h"
#include "platform/dirs.h"
#include "platform/env.h"
#include "platform/file_trust.h"
#include "platform/files.h"
#include "platform/port_owner.h"
#include "platform/program_lookup.h"
#include "platform/registry.h"
#include "platform/socket.h"
#include "setup/agent_wiring.h"
#include "setup/browser_policy.h"
#include "setup/browsers.h"
#include "setup/host_manifest.h"
#include "setup/place_trust.h"
#include "setup/relay_proof.h"

namespace aruv {

namespace {

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kConnectTimeout = 2s;
// Used twice in check_running_host: as the limit of a single read or write, and as the deadline of
// the whole handshake.
constexpr std::chrono::milliseconds kHandshakeTimeout = 5s;
// A relay's start, handshake and one browser round trip; Wine starts programs slowly.
constexpr std::chrono::milliseconds kRelayProofTimeout = 30s;

// The chat's agent CLIs as the installer names them: the program looked for on PATH and the
// product its advice names. The installer does not link the chat's agents, so a new one is one
// more line here.
struct ChatAgentName {
  const char* program;
  const char* product;
};
constexpr ChatAgentName kChatAgents[] = {{"claude", "Claude Code"}, {"codex", "Codex"}, {"cursor-agent", "Cursor CLI"}};

// "a, b or c" of one member of every chat agent.
std::string either_of(const char* ChatAgentName::*member) {
  std::string text;
  const size_t count = std::size(kChatAgents);
  for (size_t i = 0; i < count; ++i) {
    // The separator is written before each entry but the first, and the last one gets " or ":
    // three entries give "claude, codex or cursor-agent", two would give "claude or codex".
    if (i) text += i + 1 == count ? " or " : ", ";
    text += kChatAgents[i].*member;
  }
  return text;
}

// Rebuilds the install command from the options of this run, so the advice repairs the same
// installation. Without an extension id it shows the placeholder ID; the host name appears only
// when it is not the default, the user data folder only when one was given.
std::string install_command(const SetupOptions& options) {
  std::string command = "aruv-browser-setup install --extension-id ";
  command += options.extension_id.empty() ? "ID" : options.extension_id;
  if (options.host_name != kDefaultHostName) command += " --host-name " + options.host_name;
  if (!options.user_data_dir.empty()) command += " --user-data-dir " + options.user_data_dir;
  return command;
}

// A passing line has an empty fix and a failing line carries one. Nothing here stops the walk:
// after fail() the caller has to return.
struct Walk {
  CheckReport report;
  std::vector<std::string> allowed_origins;  // the last manifest's, for what comes after
  std::optional<platform::PortOwner> host;   // the running host, once found
  void pass(std::string text) { report.lines.push_back({true, std::move(text), {}}); }
  void fail(std::string text, std::string fix) { report.lines.push_back({false, std::move(text), std::move(fix)}); }
};

// Both paths name one file (links followed).
bool same_file(const std::string& a, const std::string& b) {
  auto real_a = platform::canonical_path(a);
  auto real_b = platform::canonical_path(b);
  // A path that cannot be resolved makes the answer false, so it is reported as another program
  // rather than taken for the installed one.
  return real_a && real_b && *real_a == *real_b;
}

// Another local user who can change a file on the way makes Chrome start their program as us.
bool check_place(Walk& walk, const SetupOptions& options, const std::string& path, const std::string& what) {
  // There are three outcomes: an error when the place could not be judged, a problem found, or an
  // empty value when there is none. Only the last passes; not being able to tell counts as a
  // failure.
  auto problem = untrusted_place(path, system_trust_view());
  if (!problem) {
    walk.fail("Cannot check who may change " + what + " " + path + ": " + problem.error().message + ".",
              "Make the folders on its way readable by you, then run check again.");
    return false;
  }
  if (!*problem) return true;
  std::string text = (*problem)->text;
  // The problem's text is written to stand inside a sentence, so its first letter is raised here:
  // 'f' becomes 'F'. This relies on the text starting with a lower-case ASCII letter.
  text[0] = static_cast<char>(text[0] - 'a' + 'A');
  walk.fail(text + ", so another user could make Chrome run their program as you through " + what + " " +
                path + ".",
            (*problem)->fix + ", then run " + install_command(options) + ".");
  return false;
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
  // Tested before any field is used, because with a repeated key the values below may not be the
  // ones Chrome acts on.
  if (!manifest->repeated_keys.empty()) {
    walk.fail("The manifest " + path + " has the key \"" + manifest->repeated_keys.front() +
                  "\" more than once; Chrome may read another value than this check does.",
              reinstall + " It writes the manifest anew.");
    return false;
  }
  if (!check_place(walk, options, path, "the manifest")) return false;
  if (manifest->name != options.host_name) {
    walk.fail("The manifest " + path + " names the host \"" + manifest->name + "\", not \"" + options.host_name + "\".",
              reinstall);
    return false;
  }
  // A relative path is refused before the existence test, which would otherwise look for it from
  // this program's own working folder.
  if (!platform::is_absolute_path(manifest->path) || !platform::path_exists(manifest->path)) {
    walk.fail("The manifest " + path + " points at " + manifest->path + ", which does not exist.", reinstall);
    return false;
  }
  // Links are followed on both sides, so a manifest may reach the installed program by another
  // spelling; the place check further down then covers that other way.
  if (!same_file(manifest->path, where.binary_path)) {
    walk.fail("The manifest " + path + " points at " + manifest->path + ", not at the installed program " +
                  where.binary_path + ", so Chrome would start another program as the host.",
              reinstall);
    return false;
  }

  // With an id given, exactly its origin must be in the list. Without one there is nothing to
  // compare with, so the manifest only has to allow some extension, and check_running_host
  // mentions the allowed one if nobody answers.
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
  // A manifest naming the program by another way (a link) is judged on that way too; the
  // installed path itself is judged with the install folder below.
  if (manifest->path != where.binary_path && !check_place(walk, options, manifest->path, "the host program")) return false;
  // Stored only once the manifest has passed every test. With several manifests the last one's
  // origins remain.
  walk.allowed_origins = manifest->allowed_origins;
  std::string origins;
  for (const std::string& origin : manifest->allowed_origins) origins += (origins.empty() ? "" : ", ") + origin;
  walk.pass("Manifest " + path + " points at " + manifest->path + " and allows " + origins);
  return true;
}

// Before any file matters: a policy that keeps the browser from starting a per-user host.
bool check_policies(Walk& walk, const SetupOptions& options) {
  // A failed read ends the walk: taking it for "no policies" could blame a later link for what a
  // policy causes.
  auto sources = read_policies();
  if (!sources) {
    walk.fail("Cannot read the browsers' policies: " + sources.error().message + ".", "Run check as the user who runs Chrome.");
    return false;
  }
  if (auto refusal = policy_refusal(*sources, options.host_name)) {
    walk.fail(refusal->text, refusal->fix);
    return false;
  }
  // The number counts sources, not policies: one file that sets both lists counts once.
  walk.pass(sources->empty() ? std::string("No browser policy limits native hosts")
                             : "The browser policies (" + std::to_string(sources->size()) + " found) allow this host");
  return true;
}

// Which browsers are there to start the host; an unusual place is not an error.
void note_browsers(Walk& walk) {
  // With a registry, installed_browsers looks for nothing and returns an empty list, so going on
  // would claim that no browser is in its usual place.
  if (platform::has_registry()) return;
  auto found = installed_browsers();
  if (found.empty()) {
    walk.pass("No Chrome, Chromium, Edge or Brave in its usual place; the manifests are written for Chrome and Chromium");
    return;
  }
  std::string text = "Browsers: ";
  for (size_t i = 0; i < found.size(); ++i) text += (i ? ", " : "") + found[i].name + " (" + found[i].program + ")";
  walk.pass(text);
}

// Where there are registry keys, the default value of each key is the path of the manifest to
// check, so what is judged is the file the key leads to. Without keys, the paths in `where` are
// checked directly.
bool check_registration(Walk& walk, const SetupOptions& options, const HostLocations& where) {
  for (const std::string& key : where.registry_keys) {
    auto value = platform::user_key_default(key);
    const std::string reinstall = "Run " + install_command(options) + ".";
    if (!value) {
      walk.fail(value.error().message + ".", reinstall);
      return false;
    }
    // Unlike the error above, this is a read that worked and found no such key or value.
    if (!*value) {
      walk.fail("The registry key HKEY_CURRENT_USER\\" + key + " is missing, so Chrome cannot find the host.", reinstall);
      return false;
    }
    if (!check_manifest(walk, options, where, **value)) return false;
  }
  for (const std::string& path : where.manifest_paths) {
    // The paths are checked only when there are no registry keys; otherwise the manifests have
    // already been checked through their keys.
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
  // An optional folder that is not there passes without a line; one that is there must meet the
  // same rules as a required one.
  if (facts->kind == Kind::Missing && !required) return true;
  if (facts->kind == Kind::Missing) {
    walk.fail("The folder " + path + " is missing.", "Run " + install + ".");
    return false;
  }
  // The kind is settled before owner and access are looked at, so those two are judged only for a
  // real folder and not for a link standing in its place.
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

// The program Chrome starts: on a way no other user may change, and runnable.
bool check_program(Walk& walk, const SetupOptions& options, const HostLocations& where) {
  // The way to the program comes before its execute permission: if another user could swap the
  // file, making it runnable would be the wrong first advice.
  if (!check_place(walk, options, where.binary_path, "the host program")) return false;
  auto program = platform::entry_trust(where.binary_path);
  if (program && !program->executable) {
    walk.fail("The host program " + where.binary_path + " cannot be run: it has lost its execute permission, so Chrome "
                  "reports \"Native host has exited.\"",
              "Run chmod 700 " + where.binary_path + ", or " + install_command(options) + ".");
    return false;
  }
  walk.pass("Host program " + where.binary_path + " can be run and only you can change it");
  return true;
}

// Returns the token only when every test passed. On nothing, the failure is already in the report,
// so the caller just stops.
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
  // Tested before the file is read, so that a token found through a link is not accepted here when
  // the host and the relays would not take it.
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
  // The text is moved in, not copied, and must not be used after this line.
  auto token = token_from_text(std::move(text).value());
  if (!token) {
    walk.fail("The installation token " + path + " has the wrong length: it must be 32 to 256 characters.",
              "Delete the file, then " + reinstall);
    return std::nullopt;
  }
  // A token of the right form is still refused when another user owns it or may read it, because
  // knowing the token is what the handshake proves.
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

// Picks the token in the same order of preference as a relay: the environment first, then the
// file. It takes over the file's token, which goes unused when the variable is set.
std::optional<RelayToken> relay_token(Walk& walk, InstallationToken file_token, const std::string& path) {
  auto from_env = platform::env_var(kTokenVariable);
  if (!from_env) {
    walk.fail(std::string(kTokenVariable) + " cannot be read: " + from_env.error().message + ".",
              std::string("Unset ") + kTokenVariable + "; relays then read " + path + ".");
    return std::nullopt;
  }
  if (!*from_env) return RelayToken{std::move(file_token), "the file " + path, false};
  // A variable that is set but malformed is a failure. Falling back to the file here would report
  // a working link while relays started in this environment do not work.
  auto token = token_from_text(std::move(**from_env));
  if (!token) {
    walk.fail(std::string(kTokenVariable) + " is set but has the wrong length: it must be 32 to 256 characters.",
              std::string("Unset ") + kTokenVariable + "; relays then read " + path + ".");
    return std::nullopt;
  }
  // The flag makes check_running_host advise on the variable instead of the file when the host
  // refuses this token.
  return RelayToken{std::move(token).value(), kTokenVariable, true};
}

// "aruv-browser (pid 123, /path/to/aruv-browser)", or nothing where the system does not tell.
std::string holder_text(const std::optional<platform::PortOwner>& owner) {
  if (!owner) return {};
  std::string text = "pid " + std::to_string(owner->pid);
  // With a known program the result reads "/usr/bin/app (pid 123)", without one just "pid 123".
  if (!owner->program.empty()) text = owner->program + " (" + text + ")";
  return text;
}

// Connects as a relay would and runs the client's side of the handshake with the relay's token.
// The outcome falls into three groups: nobody answers, the other end refuses the token, or the
// handshake fails in another way and the port is taken to be held by a stranger.
bool check_running_host(Walk& walk, const SetupOptions& options, const HostLocations& where, const RelayToken& relay) {
  const std::string& token_path = where.token_path;
  auto port = parse_port();
  if (!port) {
    walk.fail("ARUV_BROWSER_PORT is invalid: " + port.error().message + ".", "Unset ARUV_BROWSER_PORT or give a port number.");
    return false;
  }
  const std::string address = "127.0.0.1:" + std::to_string(*port);
  auto socket = platform::Socket::connect_loopback(*port, kConnectTimeout);
  if (!socket) {
    std::string fix = "Open the extension in Chrome; Chrome starts the host for it.";
    // Without an id, check_manifest could not tell whether the right extension is allowed. A wrong
    // id would also keep the host from starting, so the advice names the allowed origin.
    if (options.extension_id.empty() && !walk.allowed_origins.empty()) {
      fix += " The manifest allows only " + walk.allowed_origins.front() +
             ": if chrome://extensions shows another id for Aruv Browser, run " + install_command(options) +
             " with that id.";
    }
    walk.fail("The host is not running: nothing answers on " + address + " (" + socket.error().message + ").", fix);
    return false;
  }
  ignore_error(socket->set_read_timeout(kHandshakeTimeout), "without it the handshake may wait longer");
  ignore_error(socket->set_write_timeout(kHandshakeTimeout), "without it the handshake may wait longer");
  platform::Socket read_side = socket->share();
  // One deadline for the whole handshake: a program that trickles its answer a byte at a time
  // must not hold the check for as long as each read may wait.
  DeadlineReader deadline_reader(read_side);
  // The time limit of a single read would not be enough: a peer sending one byte every 4 seconds
  // stays below 5 seconds on each read, but this deadline still ends the handshake after 5.
  deadline_reader.set(std::chrono::steady_clock::now() + kHandshakeTimeout);
  BufferedReader reader(deadline_reader);
  auto proved = authenticate_client_side(reader, *socket, relay.token, client_view(*socket));
  ignore_error(socket->shutdown_both(), "the check is done with the connection");
  // Looked up whatever the handshake gave: a failure names the holder in its text, and a success
  // keeps it for check_agents. It may be empty where the system does not tell.
  auto owner = platform::loopback_listener(*port);
  const std::string holder = holder_text(owner);
  const std::string held_by = holder.empty() ? "" : " It is " + holder + ".";
  // The order of the branches matters. A token from the environment may differ while the file's is
  // right, so that case comes first; then a host that is another program; what remains is most
  // likely a host that read the file before it changed.
  if (!proved && proved.error().code == ErrorCode::CredentialsRefused) {
    if (relay.from_environment) {
      walk.fail("The host on " + address + " holds another installation token than " + kTokenVariable +
                    ", so relays started with it are refused." + held_by,
                std::string("Unset ") + kTokenVariable + " (relays then read " + token_path + "), or set it to that file's token.");
    } else if (owner && !owner->program.empty() && !same_file(owner->program, where.binary_path)) {
      walk.fail("The host on " + address + " is another installation's program, " + holder +
                    ", with another installation token, so agents of this installation are refused.",
                "Stop it (close the Chrome that runs it, or end pid " + std::to_string(owner->pid) +
                    " if it is a test run), or give one of the two installations another port with ARUV_BROWSER_PORT.");
    } else {
      walk.fail("The host on " + address + " holds a different installation token than " + token_path + "." + held_by,
                "The host read the token before it changed: close Chrome and open it again so the host reads " + token_path +
                    ".");
    }
    return false;
  }
  // Any other failure, such as a timeout or an answer that is not the handshake, says nothing
  // about tokens, so the advice is about the port.
  if (!proved) {
    // The one sentence the relay says too, with the program that holds the port where the
    // system names it.
    walk.fail(stranger_on_port_text(address, proved.error().message) + held_by,
              owner ? "Stop " + holder + ", or set ARUV_BROWSER_PORT to a free port for Chrome and the agents."
                    : std::string(kStrangerOnPortFix));
    return false;
  }
  // Set only after the handshake succeeded, so check_agents reads the environment of a proven host
  // and not of whatever held the port.
  walk.host = owner;
  walk.pass("The host on " + address + " holds the same installation token as " + relay.source);
  return true;
}

// Each agent's "aruv-browser" registration runs the installed program.
bool check_registrations(Walk& walk, const SetupOptions& options, const HostLocations& where) {
  // An agent without a registration yields no entry and so no line: not having wired an agent is
  // no fault.
  for (const AgentRegistration& entry : agent_registrations(where)) {
    if (!entry.ours) {
      walk.fail(entry.agent + "'s \"aruv-browser\" server in " + entry.where + " runs " +
                    (entry.command.empty() ? std::string("no program") : entry.command) + ", not the installed program " +
                    where.binary_path + ", so that agent reaches another program or none.",
                "Run " + entry.remove_hint + ", then " + install_command(options) + " --agents all.");
      return false;
    }
    walk.pass(entry.agent + " runs " + where.binary_path + " mcp (" + entry.where + ")");
  }
  // Asked only after all the entries turned out to be ours, because a CLI may start the registered
  // server to answer, and that should be the installed program.
  for (const CliVerdict& verdict : ask_agent_clis(where)) {
    if (!verdict.ok) {
      walk.fail(verdict.text, verdict.fix);
      return false;
    }
    walk.pass(verdict.text);
  }
  return true;
}

// What an agent gets: the installed program's "mcp" mode answers tools/list and reaches the
// browser for list_tabs.
bool check_relay(Walk& walk, const HostLocations& where) {
  auto proof = prove_relay(where.binary_path, kRelayProofTimeout);
  const std::string command = where.binary_path + " mcp";
  if (!proof) {
    walk.fail("An agent's " + command + " did not work: " + proof.error().message + ".",
              "Run " + command + " by hand to see its error; then close Chrome, open it again and run check.");
    return false;
  }
  // Here the relay itself worked and only the way to the browser failed, so the advice is to open
  // the extension, not to run the command by hand as above.
  if (proof->list_tabs_error) {
    walk.fail("An agent's " + command + " lists " + std::to_string(proof->tools) +
                  " tools, but list_tabs did not reach the browser: " + proof->answer,
              "Open the Aruv Browser extension in Chrome (its side panel), then run check again.");
    return false;
  }
  walk.pass("An agent's " + command + " lists " + std::to_string(proof->tools) +
            " tools and got an answer from the browser for list_tabs");
  return true;
}

// PATH as Chrome gave it to the running host, which is what the chat's agent CLIs are found on;
// this program's own where the system does not tell.
void check_agents(Walk& walk) {
  // Empty means the host's PATH is not known. A PATH that was read but has no text still counts as
  // the host's, and this shell's is not used in its place.
  std::optional<std::string> host_path;
  if (walk.host) host_path = platform::process_env_var(walk.host->pid, "PATH");
  std::string shell_path;
  if (!host_path) {
    if (auto own = platform::env_var("PATH"); own && *own) shell_path = **own;
  }
  const std::string& search = host_path ? *host_path : shell_path;
  // This line passes either way. It tells the reader which PATH the result below rests on, since a
  // CLI found in a shell may be out of reach for a host that Chrome started.
  walk.pass(host_path ? "Agent CLIs are looked for on PATH as Chrome gave it to the host (pid " + std::to_string(walk.host->pid) + ")"
                      : std::string("Agent CLIs are looked for on this shell's PATH: the running host's could not be read"));
  std::vector<std::string> found;
  for (const ChatAgentName& agent : kChatAgents) {
    if (auto path = platform::find_program_in(agent.program, search))
      found.push_back(std::string(agent.program) + " (" + *path + ")");
  }
  // One CLI is enough; the others are not reported as missing.
  if (found.empty()) {
    walk.fail("No agent CLI on PATH: none of " + either_of(&ChatAgentName::program) + " was found.",
              "Install " + either_of(&ChatAgentName::product) +
                  ", and make sure its folder is on the PATH Chrome starts with "
                  "(log out and in again after changing it).");
    return;
  }
  std::string text = "Agent CLIs on PATH: ";
  for (size_t i = 0; i < found.size(); ++i) text += (i ? ", " : "") + found[i];
  walk.pass(text);
}

}  // namespace

// The order carries dependencies: check_registration fills the origins that check_running_host
// quotes, the token must be read before the handshake, and check_relay needs a running host to
// reach the browser. A new check belongs after the links it relies on.
CheckReport run_health_check(const SetupOptions& options, const HostLocations& where) {
  Walk walk;
  if (!check_policies(walk, options)) return walk.report;
  note_browsers(walk);
  if (!check_registration(walk, options, where)) return walk.report;
  if (!check_private_folder(walk, options, where.install_dir, true)) return walk.report;
  // The chat folder is not required: it may be missing, but if it exists it has to be as private
  // as the install folder around it.
  if (!check_private_folder(walk, options, platform::join_path(where.install_dir, kChatFolderName), false)) return walk.report;
  if (!check_program(walk, options, where)) return walk.report;
  auto token = check_token(walk, options, where.token_path);
  if (!token) return walk.report;
  auto relay = relay_token(walk, std::move(token).value(), where.token_path);
  if (!relay) return walk.report;
  if (!check_registrations(walk, options, where)) return walk.report;
  if (!check_running_host(walk, options, where, *relay)) return walk.report;
  if (!check_relay(walk, where)) return walk.report;
  // Comes last because it uses the host found above. Nothing depends on its outcome, so it returns
  // none; a missing CLI still adds a failing line.
  check_agents(walk);
  return walk.report;
}

}  // namespace aruv
