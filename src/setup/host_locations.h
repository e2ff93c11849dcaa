#pragma once
// Where an installation puts its files and how the browsers find its manifest.
#include <string>
#include <vector>

#include "setup/setup_args.h"
#include "util/result.h"

namespace aruv {

// What the locations depend on, gathered from the OS by the caller.
struct LocationInputs {
  std::string app_data;     // platform::local_app_data()
  std::string config_home;  // platform::config_home(); unused with a registry
  bool registry = false;    // the browsers find hosts through registry keys (Windows)
  std::string binary_name;  // "aruv-browser" or "aruv-browser.exe"
  // Below config_home, "/"-separated: the browsers whose NativeMessagingHosts folder gets a
  // manifest. Empty: Chrome's and Chromium's.
  std::vector<std::string> browser_folders;
};

struct HostLocations {
  std::string install_dir;  // the token's folder: <app data>/AruvBrowser
  std::string binary_path;
  std::string token_path;
  // Manifest files. With a registry there is one, in install_dir, and every key points at it.
  std::vector<std::string> manifest_paths;
  std::vector<std::string> registry_keys;  // below HKEY_CURRENT_USER
};

inline constexpr const char* kInstallFolderName = "AruvBrowser";
inline constexpr const char* kTokenFileName = "agent.token";
// The hosts' neutral working folder inside the install folder.
inline constexpr const char* kChatFolderName = "chat";

Result<HostLocations> host_locations(const SetupOptions& options, const LocationInputs& inputs);

// The locations of this machine and user.
Result<HostLocations> current_host_locations(const SetupOptions& options);

}  // namespace aruv
