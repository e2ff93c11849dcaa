#pragma once
// The Chromium-based browsers this installer serves, where their programs are and where each
// reads per-user native host manifests (Linux: a NativeMessagingHosts folder of its own;
// Windows: a registry key of its own).
#include <string>
#include <vector>

namespace aruv {

struct KnownBrowser {
  const char* name;
  std::vector<const char*> programs;  // Linux: the usual program files; any one present counts
  const char* config_folder;          // Linux: below the configuration folder (~/.config)
  bool always = false;                // manifests written whether it is installed or not
};

const std::vector<KnownBrowser>& known_browsers();

struct FoundBrowser {
  std::string name;
  std::string program;
};

// The browsers whose program is in its usual place (Linux; the system folders honour the test
// seam of system_root.h). On Windows nothing is looked for: every browser's key is written.
std::vector<FoundBrowser> installed_browsers();

// The configuration folder names whose NativeMessagingHosts folder gets a manifest: Chrome's
// and Chromium's always, another browser's when it is installed or its folder exists.
std::vector<std::string> manifest_browser_folders(const std::string& config_home);

// Every known browser's configuration folder name (uninstall looks in all of them).
std::vector<std::string> all_browser_folders();

}  // namespace aruv
