/*
 * Checks that chat_dir places its AruvBrowser/chat folder below LOCALAPPDATA, and on Windows below
 * the temporary folder when that variable is relative.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/chat_dir.h"
#include "platform/dirs.h"
#include "platform/program_files.h"
#include "platform/program_lookup.h"
#include "support/env_scope.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;

std::string under(const std::string& base) {
  return platform::join_path(platform::join_path(base, "AruvBrowser"), "chat");
}

// Trailing separators are dropped so that joined paths compare equal as text. The loop stops at
// three characters, which keeps the separator of a drive root such as C:\.
std::string temp_root() {
  std::string absolute = fs::temp_directory_path().string();
  while (absolute.size() > 3 && (absolute.back() == '/' || absolute.back() == '\\')) absolute.pop_back();
  return absolute;
}

TEST(ChatDir, FollowsTheUsersDataFolder) {
  EnvScope env;
  env.set("LOCALAPPDATA", temp_root());
  EXPECT_EQ(chat_dir(), under(temp_root()));

  if (platform::native_search_rule() == platform::SearchRule::Windows) {
    // A relative LOCALAPPDATA is not used: the per-user temporary folder is.
    env.set("LOCALAPPDATA", "relative\\dir");
    EXPECT_EQ(chat_dir(), under(platform::temp_dir()));
  }
}

}  // namespace
}  // namespace aruv
