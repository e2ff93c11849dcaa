/*
 * Holds the table of supported browsers and derives three lists from it: the installed browsers,
 * the configuration folders that get a manifest, and the folders to search on removal. All three
 * keep the table's order.
 */
#include "setup/browsers.h"

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "setup/system_root.h"

namespace aruv {

const std::vector<KnownBrowser>& known_browsers() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Rows that leave out the last value have `always` false.
  static const std::vector<KnownBrowser> browsers = {
      {"Google Chrome", {"/opt/google/chrome/chrome"}, "google-chrome", true},
      {"Chromium",
       {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/lib/chromium/chromium", "/usr/lib/chromium-browser/chromium-browser"},
       "chromium",
       true},
      {"Google Chrome Beta", {"/opt/google/chrome-beta/chrome"}, "google-chrome-beta"},
      {"Google Chrome Dev", {"/opt/google/chrome-unstable/chrome"}, "google-chrome-unstable"},
      {"Microsoft Edge", {"/opt/microsoft/msedge/msedge"}, "microsoft-edge"},
      {"Brave", {"/opt/brave.com/brave/brave"}, "BraveSoftware/Brave-Browser"},
  };
  return browsers;
}

namespace {

// Gives the first listed program that exists, or an empty string when none does.
std::string installed_program(const KnownBrowser& browser) {
  for (const char* program : browser.programs) {
    const std::string path = system_path(program);
    if (platform::path_exists(path)) return path;
  }
  return {};
}

}  // namespace

std::vector<FoundBrowser> installed_browsers() {
  std::vector<FoundBrowser> found;
  if (platform::has_registry()) return found;
  for (const KnownBrowser& browser : known_browsers()) {
    std::string program = installed_program(browser);
    if (!program.empty()) found.push_back({browser.name, std::move(program)});
  }
  return found;
}

std::vector<std::string> manifest_browser_folders(const std::string& config_home) {
  std::vector<std::string> folders;
  for (const KnownBrowser& browser : known_browsers()) {
    // The folder test catches a browser installed in an unusual place: Brave outside /opt still
    // gets a manifest if its folder exists below config_home.
    if (browser.always || !installed_program(browser).empty() ||
        platform::path_exists(platform::join_path(config_home, browser.config_folder))) {
      folders.push_back(browser.config_folder);
    }
  }
  return folders;
}

std::vector<std::string> all_browser_folders() {
  std::vector<std::string> folders;
  for (const KnownBrowser& browser : known_browsers()) folders.push_back(browser.config_folder);
  return folders;
}

}  // namespace aruv
