/*
 * Checks which paths host_locations works out on Linux from a data folder, a configuration folder
 * and the setup options. The program and token go below the data folder, and the manifests into
 * browser folders below the configuration folder. The same options and inputs are changed step by
 * step, so each later part builds on the earlier ones.
 */
#include <gtest/gtest.h>

#include "setup/host_locations.h"

namespace aruv {
namespace {

TEST(HostLocations, LinuxManifestsGoToChromeAndChromium) {
  SetupOptions options;
  LocationInputs inputs{"/home/u/.local/share", "/home/u/.config", false, "aruv-browser"};
  auto where = host_locations(options, inputs);
  ASSERT_TRUE(where) << where.error().message;
  EXPECT_EQ(where->install_dir, "/home/u/.local/share/AruvBrowser");
  EXPECT_EQ(where->binary_path, "/home/u/.local/share/AruvBrowser/aruv-browser");
  EXPECT_EQ(where->token_path, "/home/u/.local/share/AruvBrowser/agent.token");
  EXPECT_EQ(where->manifest_paths, (std::vector<std::string>{
                                       "/home/u/.config/google-chrome/NativeMessagingHosts/com.aruv.browser.json",
                                       "/home/u/.config/chromium/NativeMessagingHosts/com.aruv.browser.json"}));
  // The registry is used only in the Windows layout.
  EXPECT_TRUE(where->registry_keys.empty());

  options.host_name = "org.other";
  // A profile folder replaces the default browser folders: one manifest results instead of two.
  options.user_data_dir = "/tmp/profile";
  auto profile = host_locations(options, inputs);
  ASSERT_TRUE(profile) << profile.error().message;
  EXPECT_EQ(profile->manifest_paths, (std::vector<std::string>{"/tmp/profile/NativeMessagingHosts/org.other.json"}));

  // Other browsers, named by their folder below the configuration folder.
  options.user_data_dir.clear();
  // The given folders replace the default pair, so chromium is gone from the list, and a name with
  // a slash becomes nested folders. The host name org.other is still set from before.
  inputs.browser_folders = {"google-chrome", "BraveSoftware/Brave-Browser"};
  auto more = host_locations(options, inputs);
  ASSERT_TRUE(more) << more.error().message;
  EXPECT_EQ(more->manifest_paths, (std::vector<std::string>{
                                      "/home/u/.config/google-chrome/NativeMessagingHosts/org.other.json",
                                      "/home/u/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts/org.other.json"}));
}

}  // namespace
}  // namespace aruv
