/*
 * Registers, removes, lists and checks this program as an MCP server in the user settings of
 * several coding agents. Claude Code's state file is only read here and its changes go through its
 * own CLI, while the Codex TOML file and the JSON settings files are edited directly. Each path
 * first looks up the existing entry, and an entry whose command differs from the installed binary
 * is left alone, so installing twice changes nothing and uninstalling removes only what matches.
 * The lookups for directly edited files also hand back the text they read, and the edit is then
 * made on that same text. Outcomes are gathered as report lines for the user, and a dry run stops
 * just before the step that would change something.
 */
#include "setup/agent_wiring.h"

#include <chrono>

#include "platform/config_files.h"
#include "platform/dirs.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/program_lookup.h"
#include "setup/codex_config.h"
#include "setup/json_servers_edit.h"
#include "supervise/process_pool.h"
#include "supervise/run_command.h"
#include "util/json.h"

namespace aruv {

namespace {

using namespace std::chrono_literals;
// Claude Code's own "mcp add" and "mcp remove" only edit its configuration.
constexpr std::chrono::milliseconds kCliTimeout = 60s;

// The variable counts only when it is set to an absolute path; a relative value such as "conf"
// falls through to the fallback folder under home. Without a known home folder the result is
// relative to the current folder, for example "./.codex".
std::string folder_from_env(const char* variable, const std::string& fallback_name) {
  if (auto value = platform::env_var(variable); value && *value && platform::is_absolute_path(**value)) return **value;
  auto home = platform::home_folder();
  return platform::join_path(home ? *home : std::string("."), fallback_name);
}

// With the variable set, the file is inside that folder; otherwise it is directly in the home
// folder and not in a subfolder, which is why the fallback differs from that of folder_from_env.
std::string claude_state_file() {
  if (auto dir = platform::env_var("CLAUDE_CONFIG_DIR"); dir && *dir && platform::is_absolute_path(**dir)) {
    return platform::join_path(**dir, ".claude.json");
  }
  auto home = platform::home_folder();
  return platform::join_path(home ? *home : std::string("."), ".claude.json");
}

std::string codex_config_file() { return platform::join_path(folder_from_env("CODEX_HOME", ".codex"), "config.toml"); }

// The user-scope entry of Claude Code's state file; nothing when there is none or the file
// cannot be read as JSON (Claude Code then says so itself).
std::optional<AgentRegistration> claude_entry(const std::string& binary) {
  // Each failure from here on ends in "no entry" and not in an error. wire_claude then goes on to
  // call the CLI, and unwire_agents has nothing to remove.
  const std::string file = claude_state_file();
  auto text = platform::read_file(file);
  if (!text) return std::nullopt;
  auto json = parse_json(*text);
  if (!json || !json->is_object()) return std::nullopt;
  const Json* servers = member(*json, "mcpServers");
  if (!servers || !servers->is_object()) return std::nullopt;
  const Json* entry = member(*servers, kAgentServerName);
  if (!entry) return std::nullopt;
  // The command starts empty and is filled in below when the entry has one as a string.
  AgentRegistration found{"Claude Code", file, {}, false,
                          std::string("claude mcp remove --scope user ") + kAgentServerName};
  // An entry that is not an object, or has no string "command", still counts as found, with an
  // empty command. It is then not ours for a non-empty binary path, and the report says it runs
  // "something else".
  if (const std::string* command = entry->is_object() ? string_member(*entry, "command") : nullptr) found.command = *command;
  found.ours = found.command == binary;
  return found;
}

// Three outcomes: an error when the file exists but cannot be read or understood, an empty
// optional when there is no file, and an entry otherwise. An entry does not mean we are
// registered, as its `present` may be false; it does mean the file exists, which wire_codex uses
// to decide on a backup. `text` receives the content that was read and stays as the caller passed
// it when there is no file.
Result<std::optional<CodexEntry>> codex_entry(const std::string& file, const std::string& binary, std::string& text) {
  if (!platform::path_exists(file)) return std::optional<CodexEntry>{};
  auto read = platform::read_file(file);
  if (!read) return make_error("Cannot read " + file + " (" + read.error().message + ")");
  text = std::move(read).value();
  auto entry = find_codex_entry(text, binary);
  if (!entry) return make_error("Cannot edit " + file + ": " + entry.error().message + ".");
  return std::optional<CodexEntry>(*entry);
}

// The file as it was, beside it, then the new text in one step.
Status write_with_backup(const std::string& file, const std::string& old_text, const std::string& new_text, bool existed) {
  // The copy is written before the real file is touched, so a failure here returns with the user's
  // settings unchanged. A file that did not exist gets no copy, and unwire_json_agent later takes
  // the missing copy as the sign that install made the file.
  if (existed) ARUV_TRY(platform::write_file_atomic(file + ".aruv-backup", old_text, platform::FileMode::Private));
  // The folder may not exist yet: an agent listed by name is registered without the test for being
  // in use.
  ARUV_TRY(platform::create_folders(platform::parent_folder(file)));
  return platform::write_file_atomic(file, new_text, platform::FileMode::Private);
}

// Uninstall puts the file back as it was before install, less our entry: the copy install kept
// beside it is ours and says nothing more.
Status write_without_backup(const std::string& file, const std::string& new_text) {
  // The new text goes in first; if that fails, the function returns with the backup still in
  // place.
  ARUV_TRY(platform::write_file_atomic(file, new_text, platform::FileMode::Private));
  return platform::remove_file(file + ".aruv-backup");
}

// Runs whichever program it is given, so ask_agent_clis uses it for codex too. It blocks until the
// command ends or kCliTimeout passes. Callers must tell two failures apart: an error result has
// only a message, while a command that ran without success has output worth showing.
Result<CommandOutput> run_claude(const std::string& program, std::vector<std::string> args, std::string cwd = {}) {
  ProcessPool pool;
  platform::ProcessSpec command;
  command.program = program;
  command.args = std::move(args);
  command.working_dir = std::move(cwd);
  return run_command(pool, std::move(command), kCliTimeout);
}

// The command as shown to the user, in reports and errors. It is not what gets executed:
// wire_claude passes its own argument list, and the two must be changed together.
std::string claude_add_text(const std::string& binary) {
  return std::string("claude mcp add --scope user ") + kAgentServerName + " -- " + binary + " mcp";
}

// The existing entry is checked before the CLI is looked up, so an installed registration is
// reported as such even when claude is not on PATH. A missing CLI is a skipped step and not an
// error, which lets wire_agents go on to the other agents.
Status wire_claude(const SetupOptions& options, const std::string& binary, std::vector<std::string>& report) {
  if (auto entry = claude_entry(binary)) {
    if (entry->ours) {
      report.push_back("Claude Code already runs " + binary + " mcp");
    } else {
      report.push_back("Left alone Claude Code's own \"" + std::string(kAgentServerName) + "\" server in " + entry->where +
                       ": it runs " + (entry->command.empty() ? "something else" : entry->command) +
                       ", not the installed program. Remove it (" + entry->remove_hint +
                       ") and install again to register ours.");
    }
    return {};
  }
  auto claude = platform::find_program("claude");
  if (!claude) {
    report.push_back("Skipped Claude Code: no claude on PATH. Install it, then run install again with --agents claude.");
    return {};
  }
  if (options.dry_run) {
    report.push_back("Would run: " + claude_add_text(binary));
    return {};
  }
  // The "--" ends the options of claude itself; the binary and "mcp" after it become the command
  // line of the registered server.
  auto ran = run_claude(*claude, {"mcp", "add", "--scope", "user", kAgentServerName, "--", binary, "mcp"});
  if (!ran || !ran->success) {
    return make_error("Claude Code refused the registration (" + claude_add_text(binary) + "): " +
                      (ran ? ran->output : ran.error().message));
  }
  report.push_back("Registered with Claude Code: " + claude_add_text(binary));
  return {};
}

// Unlike wire_claude, this edits the file itself, so a file that cannot be read or parsed is an
// error and nothing is written.
Status wire_codex(const SetupOptions& options, const std::string& binary, std::vector<std::string>& report) {
  const std::string file = codex_config_file();
  std::string text;
  auto entry = codex_entry(file, binary, text);
  ARUV_TRY(entry);
  // The outer optional says whether the file exists, `present` whether it has our table. Both are
  // needed before the command can be compared.
  if (*entry && (*entry)->present) {
    if ((*entry)->ours) {
      report.push_back("Codex already runs " + binary + " mcp (" + file + ")");
    } else {
      report.push_back("Left alone Codex's own [mcp_servers." + std::string(kAgentServerName) + "] in " + file + ": it runs " +
                       ((*entry)->command.empty() ? "something else" : (*entry)->command) +
                       ", not the installed program. Remove that table and install again to register ours.");
    }
    return {};
  }
  if (options.dry_run) {
    report.push_back("Would add [mcp_servers." + std::string(kAgentServerName) + "] to " + file +
                     (entry->has_value() ? " (its other entries and comments kept, the old file kept as " + file +
                                               ".aruv-backup)"
                                         : ""));
    return {};
  }
  // For a missing file `text` is still empty, so the new file is built from nothing and no backup
  // is made.
  ARUV_TRY(write_with_backup(file, text, with_codex_entry(text, binary), entry->has_value()));
  report.push_back("Registered with Codex: [mcp_servers." + std::string(kAgentServerName) + "] in " + file +
                   (entry->has_value() ? " (the old file kept as " + file + ".aruv-backup)" : ""));
  return {};
}

// The agents whose user settings are a JSON file with "mcpServers".
struct JsonAgent {
  AgentKind kind;
  const char* name;     // as users know it
  const char* program;  // its CLI, to tell whether it is in use
  const char* folder;   // in the home folder
  const char* file;
};
// Install, uninstall and agent_registrations all walk this table, in this order. The program and
// folder columns serve the in-use test, and the folder and file columns give the settings path.
constexpr JsonAgent kJsonAgents[] = {
    {AgentKind::Cursor, "Cursor", "cursor-agent", ".cursor", "mcp.json"},
    {AgentKind::Gemini, "Gemini CLI", "gemini", ".gemini", "settings.json"},
    {AgentKind::Qwen, "Qwen Code", "qwen", ".qwen", "settings.json"},
};

std::string json_agent_file(const JsonAgent& agent) {
  auto home = platform::home_folder();
  return platform::join_path(platform::join_path(home ? *home : std::string("."), agent.folder), agent.file);
}

// Either sign is enough: for Cursor, cursor-agent on PATH or an existing .cursor folder in the
// home folder. The settings file itself need not exist.
bool json_agent_in_use(const JsonAgent& agent) {
  return platform::find_program(agent.program) || platform::path_exists(platform::parent_folder(json_agent_file(agent)));
}

// Same contract as codex_entry: an error, an empty optional for no file, or an entry whose
// `present` must still be checked, with the content left in `text`.
Result<std::optional<JsonServerEntry>> json_entry(const std::string& file, std::string& text) {
  if (!platform::path_exists(file)) return std::optional<JsonServerEntry>{};
  auto read = platform::read_file(file);
  if (!read) return make_error("Cannot read " + file + " (" + read.error().message + ")");
  text = std::move(read).value();
  // A file of nothing but blanks is not valid JSON, so it is not given to the parser. It yields a
  // default entry and not an empty optional, because the file does exist and is to be backed up
  // before it is replaced.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::optional<JsonServerEntry>(JsonServerEntry{});
  auto entry = find_json_server(text, kAgentServerName);
  if (!entry) return make_error("Cannot edit " + file + ": " + entry.error().message + ".");
  return std::optional<JsonServerEntry>(*entry);
}

Status wire_json_agent(const SetupOptions& options, const JsonAgent& agent, const std::string& binary,
                       std::vector<std::string>& report) {
  const std::string file = json_agent_file(agent);
  std::string text;
  auto entry = json_entry(file, text);
  ARUV_TRY(entry);
  const std::string entry_name = std::string("\"") + kAgentServerName + "\"";
  if (*entry && (*entry)->present) {
    // Only the command is compared, as an exact string: the same program registered under another
    // spelling of its path counts as the user's own entry and is left alone.
    if ((*entry)->command == binary) {
      report.push_back(std::string(agent.name) + " already runs " + binary + " mcp (" + file + ")");
    } else {
      report.push_back("Left alone " + std::string(agent.name) + "'s own " + entry_name + " server in " + file + ": it runs " +
                       ((*entry)->command.empty() ? "something else" : (*entry)->command) +
                       ", not the installed program. Remove it and install again to register ours.");
    }
    return {};
  }
  if (options.dry_run) {
    report.push_back("Would add " + entry_name + " to \"mcpServers\" in " + file);
    return {};
  }
  // The edit is computed in full before anything is written, so a text that cannot be edited
  // leaves the file and any earlier backup as they were.
  auto edited = with_json_server(text, kAgentServerName, binary);
  if (!edited) return make_error("Cannot edit " + file + ": " + edited.error().message + ".");
  ARUV_TRY(write_with_backup(file, text, *edited, entry->has_value()));
  report.push_back("Registered with " + std::string(agent.name) + ": " + entry_name + " in " + file +
                   (entry->has_value() ? " (the old file kept as " + file + ".aruv-backup)" : ""));
  return {};
}

Status unwire_json_agent(const SetupOptions& options, const JsonAgent& agent, const std::string& binary,
                         std::vector<std::string>& report) {
  const std::string file = json_agent_file(agent);
  std::string text;
  auto entry = json_entry(file, text);
  // A file that cannot be read or parsed is passed over silently here, where wire_json_agent
  // returns an error; uninstall then goes on with the remaining agents. The order of the tests
  // matters, since each one makes the next dereference valid.
  if (!entry || !*entry || !(*entry)->present || (*entry)->command != binary) return {};
  const std::string what = std::string("the ") + agent.name + " registration \"" + kAgentServerName + "\" from " + file;
  if (options.dry_run) {
    report.push_back("Would remove " + what);
    return {};
  }
  auto edited = without_json_server(text, kAgentServerName);
  if (!edited) return make_error("Cannot edit " + file + ": " + edited.error().message + ".");
  // A file install made holds nothing of the user's once our entry is gone.
  const bool made_by_install = !platform::path_exists(file + ".aruv-backup");
  auto left = parse_json(*edited);
  // The file is deleted only if what remains is exactly an empty "mcpServers" object.
  // {"mcpServers": {}} goes, while {"mcpServers": {}, "theme": "x"} is written back, since
  // something else has been added since install. Comparing parsed values makes whitespace
  // irrelevant.
  if (made_by_install && left && *left == Json{{"mcpServers", Json::object()}}) {
    ARUV_TRY(platform::remove_file(file));
    ARUV_TRY(platform::remove_file(file + ".aruv-backup"));
    report.push_back("Removed " + what + " (install had made the file)");
    return {};
  }
  ARUV_TRY(write_without_backup(file, *edited));
  report.push_back("Removed " + what);
  return {};
}

// Unstated and None both give false, so only All or a listed kind selects an agent.
bool chosen(const SetupOptions& options, AgentKind kind) {
  if (options.agent_choice == AgentChoice::All) return true;
  if (options.agent_choice != AgentChoice::Listed) return false;
  return std::find(options.agents.begin(), options.agents.end(), kind) != options.agents.end();
}

}  // namespace

// The first error replaces the whole report and stops the loop. Agents registered before it stay
// registered, and the next run reports them as already running the binary.
Result<std::vector<std::string>> wire_agents(const SetupOptions& options, const HostLocations& where) {
  std::vector<std::string> report;
  // Unstated and None both change nothing, but only Unstated explains how to register, as the user
  // may not know of the option.
  if (options.agent_choice == AgentChoice::Unstated) {
    report.push_back("No agent was registered: add --agents claude,codex (or all) to register " + where.binary_path +
                     " mcp with them.");
    return report;
  }
  if (options.agent_choice == AgentChoice::None) return report;
  // No in-use test is needed for Claude Code under "all": wire_claude skips by itself when there
  // is no claude on PATH.
  if (chosen(options, AgentKind::Claude)) ARUV_TRY(wire_claude(options, where.binary_path, report));
  if (chosen(options, AgentKind::Codex)) {
    // "all" registers with Codex only where it is in use.
    bool in_use = options.agent_choice == AgentChoice::Listed || platform::find_program("codex") ||
                  platform::path_exists(platform::parent_folder(codex_config_file()));
    if (in_use) ARUV_TRY(wire_codex(options, where.binary_path, report));
  }
  for (const JsonAgent& agent : kJsonAgents) {
    if (!chosen(options, agent.kind)) continue;
    // An agent named explicitly is registered even with no sign of it on this machine; "all"
    // covers only those in use.
    if (options.agent_choice == AgentChoice::All && !json_agent_in_use(agent)) continue;
    ARUV_TRY(wire_json_agent(options, agent, where.binary_path, report));
  }
  return report;
}

// Of the options only dry_run matters here. The agent choice is not consulted, so each known agent
// is checked for a registration of this binary whatever was chosen at install.
Result<std::vector<std::string>> unwire_agents(const SetupOptions& options, const HostLocations& where) {
  std::vector<std::string> report;
  const std::string& binary = where.binary_path;
  if (auto entry = claude_entry(binary); entry && entry->ours) {
    auto claude = platform::find_program("claude");
    // Tested before the missing CLI, so a dry run shows the command even where claude is not on
    // PATH.
    if (options.dry_run) {
      report.push_back("Would run: " + entry->remove_hint);
    } else if (!claude) {
      // The state file is not edited as a substitute for the CLI; the user gets the command to run
      // instead, and uninstall carries on.
      report.push_back("Kept the Claude Code registration in " + entry->where +
                       ": no claude on PATH to remove it. Run " + entry->remove_hint + ".");
    } else {
      auto ran = run_claude(*claude, {"mcp", "remove", "--scope", "user", kAgentServerName});
      if (!ran || !ran->success) {
        return make_error("Claude Code did not remove the registration (" + entry->remove_hint + "): " +
                          (ran ? ran->output : ran.error().message));
      }
      report.push_back("Removed the Claude Code registration: " + entry->remove_hint);
    }
  }
  const std::string file = codex_config_file();
  std::string text;
  auto codex = codex_entry(file, binary, text);
  ARUV_TRY(codex);
  if (*codex && (*codex)->ours) {
    // Removal works from the line of the table header. An entry that runs our binary but has no
    // such line was written in another form, so it is reported and kept.
    if (!(*codex)->header_line) {
      report.push_back("Kept the Codex registration in " + file + ": it is not the table install writes. Remove it by hand.");
    } else if (options.dry_run) {
      report.push_back("Would remove [mcp_servers." + std::string(kAgentServerName) + "] from " + file);
    } else {
      ARUV_TRY(write_without_backup(file, without_codex_entry(text, *(*codex)->header_line)));
      report.push_back("Removed the Codex registration [mcp_servers." + std::string(kAgentServerName) + "] from " + file);
    }
  }
  for (const JsonAgent& agent : kJsonAgents) ARUV_TRY(unwire_json_agent(options, agent, binary, report));
  return report;
}

// Lists the user's own entries under our server name as well as ours, told apart by `ours`. A
// settings file that cannot be read or parsed is left out without an error, so an absent agent
// does not prove that it has no registration.
std::vector<AgentRegistration> agent_registrations(const HostLocations& where) {
  std::vector<AgentRegistration> found;
  if (auto entry = claude_entry(where.binary_path)) found.push_back(*entry);
  const std::string file = codex_config_file();
  std::string text;
  if (auto codex = codex_entry(file, where.binary_path, text); codex && *codex && (*codex)->present) {
    found.push_back({"Codex", file, (*codex)->command, (*codex)->ours,
                     "remove the [mcp_servers." + std::string(kAgentServerName) + "] table from " + file});
  }
  for (const JsonAgent& agent : kJsonAgents) {
    const std::string json_file = json_agent_file(agent);
    std::string json_text;
    if (auto entry = json_entry(json_file, json_text); entry && *entry && (*entry)->present) {
      found.push_back({agent.name, json_file, (*entry)->command, (*entry)->command == where.binary_path,
                       std::string("remove \"") + kAgentServerName + "\" from \"mcpServers\" in " + json_file});
    }
  }
  return found;
}

}  // namespace aruv

namespace aruv {

// Asks a CLI only when its settings hold our registration and the program is on PATH. An empty
// result therefore means there was nothing to ask, not that all is well.
std::vector<CliVerdict> ask_agent_clis(const HostLocations& where) {
  std::vector<CliVerdict> verdicts;
  const std::string& binary = where.binary_path;
  auto home = platform::home_folder();
  if (auto entry = claude_entry(binary); entry && entry->ours) {
    if (auto claude = platform::find_program("claude")) {
      // Run from the home folder when it is known, so that the answer does not depend on the
      // folder the caller happens to be in.
      auto ran = run_claude(*claude, {"mcp", "list"}, home ? *home : std::string());
      std::string line;
      if (ran) {
        const std::string prefix = std::string(kAgentServerName) + ": ";
        // The name must start a line, so that it is not found in the middle of another server's
        // entry. The search includes the newline before it, which the increment below then skips;
        // the first line has none and is compared separately.
        size_t at = ran->output.find("\n" + prefix);
        if (at != std::string::npos) ++at;
        else if (ran->output.compare(0, prefix.size(), prefix) == 0) at = 0;
        // For the output "ab\nN: ok\n" with server name N, the search finds 2, `at` becomes 3, the
        // next newline is at 8, and the 5 characters "N: ok" are taken. On a last line without a
        // newline the length is huge and substr stops at the end of the text.
        if (at != std::string::npos) line = ran->output.substr(at, ran->output.find('\n', at) - at);
      }
      if (!ran) {
        verdicts.push_back({false, "claude mcp list did not finish: " + ran.error().message + ".",
                            "Run claude mcp list yourself to see what it waits for."});
      } else if (line.find("Connected") != std::string::npos) {
        verdicts.push_back({true, "claude mcp list reports " + std::string(kAgentServerName) + " connected", {}});
      } else if (line.find("Failed") != std::string::npos || line.empty()) {
        verdicts.push_back({false, "claude mcp list does not report " + std::string(kAgentServerName) + " connected" +
                                       (line.empty() ? std::string(": it does not list it.") : ": " + line + "."),
                            "Run " + binary + " mcp by hand to see its error."});
      } else {
        // The server is listed with neither word in its line. This counts as a good verdict, with
        // the line quoted so that the user can judge.
        verdicts.push_back({true, "claude mcp list says: " + line, {}});
      }
    }
  }
  const std::string file = codex_config_file();
  std::string text;
  if (auto codex = codex_entry(file, binary, text); codex && *codex && (*codex)->ours) {
    if (auto program = platform::find_program("codex")) {
      auto ran = run_claude(*program, {"mcp", "list", "--json"});
      bool listed = false;
      // A command that failed, output that is not a JSON array, and a list without our server all
      // leave `listed` false and share the negative verdict below.
      if (ran && ran->success) {
        if (auto json = parse_json(ran->output); json && json->is_array()) {
          for (const Json& server : *json) {
            const std::string* name = server.is_object() ? string_member(server, "name") : nullptr;
            // Each lookup runs only if the one before gave a non-null result, so an item of an
            // unexpected shape is passed over. The name alone is not enough: the command must also
            // equal the binary, as a server of the same name may run something else.
            const Json* transport = name && *name == kAgentServerName ? member(server, "transport") : nullptr;
            const std::string* command = transport && transport->is_object() ? string_member(*transport, "command") : nullptr;
            listed = listed || (command && *command == binary);
          }
        }
      }
      if (listed) {
        verdicts.push_back({true, "codex mcp list shows " + std::string(kAgentServerName) + " running " + binary + " mcp", {}});
      } else {
        // The output of a failed command is cut to its first 300 bytes to keep the verdict short.
        verdicts.push_back({false, "codex mcp list does not show " + std::string(kAgentServerName) + " running " + binary +
                                       (ran && !ran->success ? " (it failed: " + ran->output.substr(0, 300) + ")" : "") + ".",
                            "Run codex mcp list to see what Codex reads from " + file + "."});
      }
    }
  }
  return verdicts;
}

}  // namespace aruv
