/*
 * Turns the argument list into SetupOptions, or into an error message for the user.
 * parse_setup_args settles the command first, because later options are judged against it, then
 * walks the options and finally checks what install requires. Values pass is_extension_id,
 * is_host_name or an absolute-path test before they are stored, and later code builds paths, keys
 * and manifest text from them.
 */
#include "setup/setup_args.h"

#include "platform/dirs.h"

namespace aruv {

const char* const kSetupUsage =
    "Usage:\n"
    "  aruv-browser-setup install --extension-id ID [--host-name NAME] [--user-data-dir DIR]\n"
    "  aruv-browser-setup uninstall [--host-name NAME] [--user-data-dir DIR] [--remove-token]\n"
    "  aruv-browser-setup check [--extension-id ID] [--host-name NAME] [--user-data-dir DIR]\n";

// The letters a to p stand for the sixteen values of a hex digit, so 32 of them carry 128 bits.
bool is_extension_id(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (c < 'a' || c > 'p') return false;
  }
  return true;
}

bool is_host_name(std::string_view text) {
  // The empty test comes first because front and back need at least one character.
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  char previous = 0;
  for (char c : text) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    // Only a dot straight after a dot is refused: a.b.c passes, a..b fails at its second dot.
    if (!allowed || (c == '.' && previous == '.')) return false;
    previous = c;
  }
  return true;
}

Result<SetupOptions> parse_setup_args(const std::vector<std::string>& args) {
  if (args.empty()) return make_error("Name a command: install, uninstall or check.");
  SetupOptions options;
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

  bool seen_id = false, seen_name = false, seen_dir = false, seen_remove = false;
  // Runs before the value is tested and stored, so a repeat is refused even when both values are
  // the same.
  auto once = [](bool& seen, const std::string& option) -> Status {
    if (seen) return make_error(option + " is given twice.");
    seen = true;
    return {};
  };
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    bool takes_value = option == "--extension-id" || option == "--host-name" || option == "--user-data-dir";
    if (option == "--remove-token") {
      if (options.action != SetupAction::Uninstall) return make_error("--remove-token belongs to uninstall.");
      ARUV_TRY(once(seen_remove, option));
      options.remove_token = true;
      continue;
    }
    if (!takes_value) return make_error("Unknown option " + option + ".");
    if (i + 1 >= args.size()) return make_error(option + " needs a value.");
    // The next argument is taken as the value even if it looks like an option: --host-name
    // --remove-token fails as an invalid name, since a hyphen is not allowed there.
    const std::string& value = args[++i];
    if (option == "--extension-id") {
      if (options.action == SetupAction::Uninstall) return make_error("--extension-id is not used by uninstall.");
      ARUV_TRY(once(seen_id, option));
      if (!is_extension_id(value)) {
        return make_error("Invalid extension id \"" + value + "\": an id is 32 letters from a to p, as chrome://extensions shows it.");
      }
      options.extension_id = value;
    } else if (option == "--host-name") {
      ARUV_TRY(once(seen_name, option));
      if (!is_host_name(value)) {
        return make_error("Invalid host name \"" + value +
                          "\": use lowercase letters, digits, \"_\" and \".\", with no dot first, last or twice in a row.");
      }
      options.host_name = value;
    } else {
      ARUV_TRY(once(seen_dir, option));
      if (!platform::is_absolute_path(value)) return make_error("--user-data-dir needs an absolute path.");
      options.user_data_dir = value;
    }
  }
  // Waits for the end of the loop because options may come in any order; a stored id is never
  // empty, so empty means not given.
  if (options.action == SetupAction::Install && options.extension_id.empty()) {
    return make_error("install needs --extension-id ID: the id chrome://extensions shows for the Aruv Browser extension.");
  }
  return options;
}

}  // namespace aruv
