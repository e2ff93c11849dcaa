// aruv-browser-setup: installs the host for this user, removes it, and checks every link.
#include <algorithm>
#include <string>
#include <vector>

#include "auth/token.h"
#include "platform/args.h"
#include "platform/config_files.h"
#include "platform/dirs.h"
#include "platform/env.h"
#include "platform/file_trust.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/stdio.h"
#include "setup/agent_wiring.h"
#include "setup/check_report.h"
#include "setup/health_check.h"
#include "setup/host_locations.h"
#include "setup/installer.h"
#include "setup/setup_args.h"
#include "util/version.h"

namespace {

// Separates a command line that could not be understood from the 1 returned for a failed run or a
// broken link.
constexpr int kUsageExit = 2;

void print(aruv::Writer& out, const std::string& text) { aruv::ignore_error(out.write_all(text + "\n"), "the console is the only place to say it"); }

// What the report must not show: the home folder in every spelling it may take, the user's
// name, the installation token and ARUV_BROWSER_TOKEN.
aruv::ReportContext report_context(const aruv::HostLocations& where) {
  using namespace aruv;
  ReportContext context;
  context.version = kVersion;
  context.system = platform::has_registry() ? "Windows" : "Linux";
  if (auto home = platform::home_folder()) {
    context.homes.push_back(*home);
    // A path can turn up with either slash. Without a backslash in it, this is the same text
    // listed a second time.
    std::string forward = *home;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    context.homes.push_back(forward);
  }
  context.user_name = platform::user_name();
  // A token file that cannot be read adds nothing to hide, and the report is still made.
  if (auto token = platform::read_file(where.token_path)) {
    // Both forms are listed, the file's raw text and the bytes parsed from it, since they may
    // differ and either could appear.
    context.secrets.push_back(*token);
    if (auto parsed = token_from_text(std::string(*token))) context.secrets.push_back(parsed->bytes);
  }
  if (auto variable = platform::env_var(kTokenVariable); variable && *variable) context.secrets.push_back(**variable);
  return context;
}

}  // namespace

// Parses the arguments, answers help and version, and then either checks or changes the
// installation. Install and uninstall share one path: the host first, then the agents, each step
// printing its lines before the next starts. An error at any point goes to stderr and ends the run
// with 1.
int main(int argc, char** argv) {
  using namespace aruv;
  platform::init_process_io();
  Writer& out = platform::stdout_writer();
  Writer& err = platform::stderr_writer();
  auto options = parse_setup_args(platform::command_line_args(argc, argv));
  if (!options) {
    print(err, options.error().message);
    aruv::ignore_error(err.write_all(kSetupUsage), "the console is the only place to say it");
    return kUsageExit;
  }
  if (options->action == SetupAction::Help) {
    aruv::ignore_error(out.write_all(kSetupHelp), "the console is the only place to say it");
    return 0;
  }
  if (options->action == SetupAction::Version) {
    print(out, std::string("aruv-browser-setup ") + kVersion);
    return 0;
  }
  // Worked out after help and version, so those two answer even where the locations cannot be
  // determined.
  auto where = current_host_locations(*options);
  if (!where) {
    print(err, where.error().message);
    return 1;
  }

  if (options->action == SetupAction::Check) {
    CheckReport report = run_health_check(*options, *where);
    if (options->report) {
      aruv::ignore_error(out.write_all(report_text(report, report_context(*where))), "the console is the only place to say it");
      return report.ok() ? 0 : 1;
    }
    for (const CheckLine& line : report.lines) {
      // Both labels are eight characters wide, which lines up the texts and the fix below them.
      print(out, (line.ok ? "ok      " : "BROKEN  ") + line.text);
      if (!line.ok) print(out, "        Fix: " + line.fix);
    }
    if (report.ok()) print(out, "Every link holds.");
    return report.ok() ? 0 : 1;
  }

  // Starts as an empty success; whichever branch runs replaces it.
  Result<std::vector<std::string>> done = std::vector<std::string>{};
  if (options->action == SetupAction::Install) {
    auto self = platform::own_executable_path();
    if (!self) {
      print(err, self.error().message);
      return 1;
    }
    // The host program is expected in the same folder as this one, whatever folder the user runs
    // it from.
    std::string source = platform::join_path(platform::parent_folder(*self), platform::executable_name("aruv-browser"));
    done = install_host(*options, *where, source);
  } else {
    done = uninstall_host(*options, *where);
  }
  if (!done) {
    print(err, done.error().message);
    return 1;
  }
  // Printed before the agents are touched, so the user still learns what happened to the host if
  // that next step fails.
  for (const std::string& line : *done) print(out, line);
  // Help, version and check have returned by now, so anything but install is uninstall.
  auto agents = options->action == SetupAction::Install ? wire_agents(*options, *where) : unwire_agents(*options, *where);
  if (!agents) {
    print(err, agents.error().message);
    return 1;
  }
  for (const std::string& line : *agents) print(out, line);
  // Said only when neither the host nor the agents had anything to report.
  if (options->action == SetupAction::Uninstall && done->empty() && agents->empty()) {
    print(out, "Nothing to remove: no installation of " + options->host_name + " was found.");
  }
  if (options->dry_run) {
    print(out, "Nothing was changed (--dry-run).");
    return 0;
  }
  if (options->action == SetupAction::Install) {
    // Repeats the options that differ from the default, so the suggested check looks at this same
    // installation: after install with --host-name a.b it ends in --host-name a.b.
    std::string check = "aruv-browser-setup check --extension-id " + options->extension_id;
    if (options->host_name != kDefaultHostName) check += " --host-name " + options->host_name;
    if (!options->user_data_dir.empty()) check += " --user-data-dir " + options->user_data_dir;
    print(out, "Agents start the MCP server as: " + where->binary_path + " mcp");
    print(out, "Next: open the extension in Chrome, then run " + check);
  }
  return 0;
}
