/*
 * Turns the command line into SetupOptions, or into an error that says what to change, and holds
 * the usage and help texts. parse_setup_args answers help and version first, then reads the
 * command, then goes through the options one by one, checking for each that it fits the command,
 * is given once and has a valid value. It stops at the first problem, so the caller gets either
 * complete options or one message. Nothing here touches the disk or the installation.
 */
#include "setup/setup_args.h"

#include <algorithm>

#include "platform/dirs.h"

namespace aruv {

// Printed below the error when parsing fails. This text, the help and parse_setup_args each name
// the options separately, so a new option has to be added to all three.
const char* const kSetupUsage =
    "Usage:\n"
    "  aruv-browser-setup install --extension-id ID [--agents LIST|all|none] [--dry-run] [--host-name NAME]\n"
    "                             [--user-data-dir DIR]\n"
    "  aruv-browser-setup uninstall [--remove-token] [--dry-run] [--host-name NAME] [--user-data-dir DIR]\n"
    "  aruv-browser-setup check [--extension-id ID] [--report] [--host-name NAME] [--user-data-dir DIR]\n"
    "  aruv-browser-setup --help | --version\n";

const char* const kSetupHelp =
    "aruv-browser-setup installs Aruv Browser for this user: the host program that Chrome starts for\n"
    "the Aruv Browser extension, its installation token, the manifests that let Chrome find it, and\n"
    "the MCP server registration of the agent CLIs you name. It also removes all of that again, and\n"
    "checks every link from Chrome through the host to each agent.\n"
    "\n"
    "Commands:\n"
    "  install      Install or update the host for the extension.\n"
    "    --extension-id ID   the id chrome://extensions shows for the Aruv Browser extension (required)\n"
    "    --agents LIST       register \"aruv-browser mcp\" with these agents: a comma-separated list of\n"
    "                        claude, codex, cursor, gemini and qwen; \"all\" for every one in use; \"none\"\n"
    "    --dry-run           print every file and command install would change, and change nothing\n"
    "  uninstall    Remove what install added: the program, the manifests, the agent registrations that\n"
    "               point at the program, the chat folder.\n"
    "    --remove-token      remove the installation token too\n"
    "    --dry-run           print what would be removed, and remove nothing\n"
    "  check        Walk every link and name the first broken one with its fix (exit 1 when one is).\n"
    "    --extension-id ID   also check that the manifest allows this extension\n"
    "    --report            print the whole walk as text to paste into an issue, with your home\n"
    "                        folder, user name and every token replaced\n"
    "\n"
    "Options of every command:\n"
    "  --host-name NAME      the native host's name (default com.aruv.browser)\n"
    "  --user-data-dir DIR   a browser profile folder of its own (Linux), instead of the usual places\n"
    "  --help                print this text\n"
    "  --version             print the version\n";

// parse_agents compares the user's words with these names, so a kind added to kAllAgents needs a
// case here. Without one it would get the empty name, which an empty --agents item would then
// match.
const char* agent_option_name(AgentKind kind) {
  switch (kind) {
    case AgentKind::Claude: return "claude";
    case AgentKind::Codex: return "codex";
    case AgentKind::Cursor: return "cursor";
    case AgentKind::Gemini: return "gemini";
    case AgentKind::Qwen: return "qwen";
  }
  return "";
}

bool is_extension_id(std::string_view text) {
  // The length is checked first, which also refuses an empty id; parse_setup_args relies on that
  // to tell a missing id from a given one.
  if (text.size() != 32) return false;
  for (char c : text) {
    if (c < 'a' || c > 'p') return false;
  }
  return true;
}

bool is_host_name(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  // Starts as a character that is no dot; a dot in first place has been refused already.
  char previous = 0;
  for (char c : text) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    // Two dots in a row are caught at the second one: "com..x" fails at its fifth character.
    if (!allowed || (c == '.' && previous == '.')) return false;
    previous = c;
  }
  return true;
}

namespace {

// "all" and "none" count only as the whole value; in a list, as in "claude,all", they are refused
// as unknown agents.
Status parse_agents(const std::string& value, SetupOptions& options) {
  if (value == "all") {
    options.agent_choice = AgentChoice::All;
    return {};
  }
  if (value == "none") {
    options.agent_choice = AgentChoice::None;
    return {};
  }
  options.agent_choice = AgentChoice::Listed;
  size_t start = 0;
  // The <= lets an empty last item be seen: "claude," has 7 characters, the second round starts at
  // 7, finds an empty name and refuses it. "codex" has 5, the next start is 6 and the loop ends.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    const std::string name = value.substr(start, comma - start);
    auto known = std::find_if(std::begin(kAllAgents), std::end(kAllAgents),
                              [&](AgentKind kind) { return name == agent_option_name(kind); });
    if (known == std::end(kAllAgents)) {
      return make_error("Unknown agent \"" + name + "\" in --agents: use claude, codex, cursor, gemini, qwen, all or none.");
    }
    // A name given twice is kept once, at its first place in the list.
    if (std::find(options.agents.begin(), options.agents.end(), *known) == options.agents.end()) {
      options.agents.push_back(*known);
    }
    start = comma + 1;
  }
  return {};
}

}  // namespace

Result<SetupOptions> parse_setup_args(const std::vector<std::string>& args) {
  if (args.empty()) return make_error("Name a command: install, uninstall or check.");
  SetupOptions options;
  // Asked for help or the version anywhere, the user gets it, whatever else is on the line.
  for (const std::string& arg : args) {
    // Values are looked at as well, so --host-name -h also prints the help.
    if (arg == "--help" || arg == "-h") {
      options.action = SetupAction::Help;
      return options;
    }
  }
  // Counts only when it is the sole argument; "install --version" goes on and is refused as an
  // unknown option.
  if (args.size() == 1 && args[0] == "--version") {
    options.action = SetupAction::Version;
    return options;
  }
  // The command has to come first; an option in its place is reported as an unknown command.
  const std::string& command = args[0];
  if (command == "install") {
    options.action = SetupAction::Install;
  } else if (command == "uninstall") {
    options.action = SetupAction::Uninstall;
  } else if (command == "check") {
    options.action = SetupAction::Check;
  } else {
    return make_error("Unknown command " + command + ": use install, uninstall or check.");
  }

  bool seen_id = false, seen_name = false, seen_dir = false, seen_remove = false, seen_agents = false, seen_dry = false,
       seen_report = false;
  // Repeats are tracked with flags because the values cannot show them: a --host-name equal to the
  // default looks the same as none given.
  auto once = [](bool& seen, const std::string& option) -> Status {
    if (seen) return make_error(option + " is given twice.");
    seen = true;
    return {};
  };
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    bool takes_value = option == "--extension-id" || option == "--host-name" || option == "--user-data-dir" ||
                       option == "--agents";
    if (option == "--remove-token") {
      // The command is checked before the repeat, so an option in the wrong place gets the message
      // that names where it belongs.
      if (options.action != SetupAction::Uninstall) return make_error("--remove-token belongs to uninstall.");
      ARUV_TRY(once(seen_remove, option));
      options.remove_token = true;
      continue;
    }
    if (option == "--dry-run") {
      if (options.action == SetupAction::Check) return make_error("--dry-run belongs to install and uninstall.");
      ARUV_TRY(once(seen_dry, option));
      options.dry_run = true;
      continue;
    }
    if (option == "--report") {
      if (options.action != SetupAction::Check) return make_error("--report belongs to check.");
      ARUV_TRY(once(seen_report, option));
      options.report = true;
      continue;
    }
    // The options without a value have been dealt with above, so what is left either takes one or
    // is unknown.
    if (!takes_value) return make_error("Unknown option " + option + ".");
    if (i + 1 >= args.size()) return make_error(option + " needs a value.");
    // The next argument is the value even when it looks like an option: with --host-name --dry-run
    // the name is "--dry-run", which is_host_name refuses for its dashes.
    const std::string& value = args[++i];
    if (option == "--extension-id") {
      if (options.action == SetupAction::Uninstall) return make_error("--extension-id is not used by uninstall.");
      ARUV_TRY(once(seen_id, option));
      if (!is_extension_id(value)) {
        return make_error("Invalid extension id \"" + value + "\": an id is 32 letters from a to p, as chrome://extensions shows it.");
      }
      options.extension_id = value;
    } else if (option == "--agents") {
      if (options.action != SetupAction::Install) {
        return make_error("--agents belongs to install; uninstall removes every registration install added.");
      }
      ARUV_TRY(once(seen_agents, option));
      // Every item of the list has to be known; one unknown name fails the whole command line.
      ARUV_TRY(parse_agents(value, options));
    } else if (option == "--host-name") {
      ARUV_TRY(once(seen_name, option));
      if (!is_host_name(value)) {
        return make_error("Invalid host name \"" + value +
                          "\": use lowercase letters, digits, \"_\" and \".\", with no dot first, last or twice in a row.");
      }
      options.host_name = value;
    } else {
      ARUV_TRY(once(seen_dir, option));
      // A relative folder is refused rather than resolved against the folder the command runs in.
      if (!platform::is_absolute_path(value)) return make_error("--user-data-dir needs an absolute path.");
      options.user_data_dir = value;
    }
  }
  // Checked after the loop, since the id may stand anywhere behind the command. For check it may
  // be missing, and extension_id then stays empty.
  if (options.action == SetupAction::Install && options.extension_id.empty()) {
    return make_error("install needs --extension-id ID: the id chrome://extensions shows for the Aruv Browser extension.");
  }
  return options;
}

}  // namespace aruv
