/*
 * Turns the parsed options and a few facts about the machine into the paths and registry keys that
 * installing, uninstalling and checking share. current_host_locations asks the platform for those
 * facts and hands them to host_locations, which works only from its arguments. Nothing is created
 * here.
 */
#include "setup/host_locations.h"

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace aruv {

namespace {

// Chrome and Chromium look in their own places; the installer serves both.
constexpr const char* kBrowserConfigFolders[] = {"google-chrome", "chromium"};
// The trailing backslash matters: the host name is appended as it stands, giving
// Software\Chromium\NativeMessagingHosts\com.aruv.browser for the default name.
constexpr const char* kBrowserRegistryKeys[] = {"Software\\Google\\Chrome\\NativeMessagingHosts\\",
                                               "Software\\Chromium\\NativeMessagingHosts\\"};

}  // namespace

Result<HostLocations> host_locations(const SetupOptions& options, const LocationInputs& inputs) {
  using platform::join_path;
  HostLocations where;
  where.install_dir = join_path(inputs.app_data, kInstallFolderName);
  where.binary_path = join_path(where.install_dir, inputs.binary_name);
  where.token_path = join_path(where.install_dir, kTokenFileName);
  const std::string manifest_name = options.host_name + ".json";
  if (inputs.registry) {
    if (!options.user_data_dir.empty()) {
      return make_error("--user-data-dir is for Linux: Chrome on Windows finds native hosts through the registry.");
    }
    where.manifest_paths.push_back(join_path(where.install_dir, manifest_name));
    for (const char* key : kBrowserRegistryKeys) where.registry_keys.push_back(key + options.host_name);
    return where;
  }
  // A profile folder replaces both usual places, so there is one manifest instead of two.
  if (!options.user_data_dir.empty()) {
    where.manifest_paths.push_back(join_path(join_path(options.user_data_dir, "NativeMessagingHosts"), manifest_name));
    return where;
  }
  for (const char* browser : kBrowserConfigFolders) {
    where.manifest_paths.push_back(
        join_path(join_path(join_path(inputs.config_home, browser), "NativeMessagingHosts"), manifest_name));
  }
  return where;
}

Result<HostLocations> current_host_locations(const SetupOptions& options) {
  LocationInputs inputs;
  auto app_data = platform::local_app_data();
  ARUV_TRY(app_data);
  inputs.app_data = *app_data;
  inputs.registry = platform::has_registry();
  // Looked up only where host_locations will use it, so a failing lookup cannot stop an
  // installation that does not need it.
  if (!inputs.registry && options.user_data_dir.empty()) {
    auto config = platform::config_home();
    ARUV_TRY(config);
    inputs.config_home = *config;
  }
  inputs.binary_name = platform::executable_name("aruv-browser");
  return host_locations(options, inputs);
}

}  // namespace aruv
