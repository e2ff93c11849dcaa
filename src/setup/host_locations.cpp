/*
 * Works out the paths and registry keys that an installation uses. current_host_locations collects
 * facts about this machine and user, and host_locations turns them and the options into names from
 * its arguments alone. A registry means one manifest in the install folder with several keys
 * pointing at it; otherwise each browser folder gets its own manifest and there are no keys.
 */
#include "setup/host_locations.h"

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "setup/browsers.h"

namespace aruv {

namespace {

// Chrome and Chromium look in their own places; the installer serves both, and Edge, which
// reads a key of its own on Windows.
constexpr const char* kBrowserConfigFolders[] = {"google-chrome", "chromium"};
// Each key ends in a backslash because the host name is appended to it directly.
constexpr const char* kBrowserRegistryKeys[] = {"Software\\Google\\Chrome\\NativeMessagingHosts\\",
                                               "Software\\Chromium\\NativeMessagingHosts\\",
                                               "Software\\Microsoft\\Edge\\NativeMessagingHosts\\"};

// "BraveSoftware/Brave-Browser" joined part by part with this OS's separator.
std::string join_relative(std::string base, const std::string& relative) {
  // With "a/b" the first pass takes "a" and moves start to 2, the second takes "b" and moves it to
  // 4, past the size of 3, which ends the loop.
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    base = platform::join_path(base, relative.substr(start, slash - start));
    start = slash + 1;
  }
  return base;
}

}  // namespace

Result<HostLocations> host_locations(const SetupOptions& options, const LocationInputs& inputs) {
  using platform::join_path;
  HostLocations where;
  where.install_dir = join_path(inputs.app_data, kInstallFolderName);
  where.binary_path = join_path(where.install_dir, inputs.binary_name);
  where.token_path = join_path(where.install_dir, kTokenFileName);
  const std::string manifest_name = options.host_name + ".json";
  // The registry holds the manifest's full path, so the file can stay beside the program.
  if (inputs.registry) {
    if (!options.user_data_dir.empty()) {
      return make_error("--user-data-dir is for Linux: Chrome on Windows finds native hosts through the registry.");
    }
    where.manifest_paths.push_back(join_path(where.install_dir, manifest_name));
    for (const char* key : kBrowserRegistryKeys) where.registry_keys.push_back(key + options.host_name);
    return where;
  }
  // A given profile folder replaces the browser list: exactly one manifest is written, below that
  // folder.
  if (!options.user_data_dir.empty()) {
    where.manifest_paths.push_back(join_path(join_path(options.user_data_dir, "NativeMessagingHosts"), manifest_name));
    return where;
  }
  std::vector<std::string> folders = inputs.browser_folders;
  if (folders.empty()) folders.assign(std::begin(kBrowserConfigFolders), std::end(kBrowserConfigFolders));
  for (const std::string& browser : folders) {
    where.manifest_paths.push_back(
        join_path(join_path(join_relative(inputs.config_home, browser), "NativeMessagingHosts"), manifest_name));
  }
  return where;
}

Result<HostLocations> current_host_locations(const SetupOptions& options) {
  LocationInputs inputs;
  auto app_data = platform::local_app_data();
  ARUV_TRY(app_data);
  inputs.app_data = *app_data;
  inputs.registry = platform::has_registry();
  // The config folder is asked for only when host_locations will use it, so failing to find it
  // cannot stop a registry or --user-data-dir setup.
  if (!inputs.registry && options.user_data_dir.empty()) {
    auto config = platform::config_home();
    ARUV_TRY(config);
    inputs.config_home = *config;
    // Uninstall looks wherever an earlier install may have written.
    inputs.browser_folders = options.action == SetupAction::Uninstall ? all_browser_folders()
                                                                       : manifest_browser_folders(*config);
  }
  inputs.binary_name = platform::executable_name("aruv-browser");
  return host_locations(options, inputs);
}

}  // namespace aruv
