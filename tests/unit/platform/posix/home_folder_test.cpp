/*
 * Checks that the home folder comes from HOME when it holds text, and from the effective user's
 * password database entry when HOME is empty or unset; USERPROFILE is set in each case and must
 * not be picked.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include "platform/config_files.h"
#include "support/env_scope.h"

namespace aruv {
namespace {

TEST(HomeFolder, HomeThenThePasswordDatabaseNeverUserProfile) {
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  const std::string database_home = entry->pw_dir;
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> userprofile;
    std::string expected;
  } cases[] = {
      {"/home/someone", "/profile", "/home/someone"},
      {"", "/profile", database_home},
      {std::nullopt, "/profile", database_home},
  };
  for (const auto& c : cases) {
    EnvScope env;
    env.set("HOME", c.home);
    env.set("USERPROFILE", c.userprofile);
    EXPECT_EQ(platform::home_folder(), c.expected);
  }
}

}  // namespace
}  // namespace aruv
