/*
 * Checks which folder platform::home_folder() picks for given values of USERPROFILE and HOME,
 * where an empty variable counts the same as an unset one.
 */
#include <gtest/gtest.h>

#include "platform/config_files.h"
#include "platform/program_files.h"
#include "support/env_scope.h"

namespace aruv {
namespace {

TEST(HomeFolder, UserProfileThenHomeThenTheTemporaryFolder) {
  struct Case {
    std::optional<std::string> userprofile;
    std::optional<std::string> home;
    std::string expected;
  } cases[] = {
      {"C:\\Users\\Me", "D:\\home", "C:\\Users\\Me"},
      {"", "D:\\home", "D:\\home"},
      {std::nullopt, "D:\\home", "D:\\home"},
      {"", "", platform::temp_dir()},
      {std::nullopt, std::nullopt, platform::temp_dir()},
  };
  for (const auto& c : cases) {
    EnvScope env;
    // Each case decides both variables, because a value left from the machine would otherwise
    // choose the folder.
    env.set("USERPROFILE", c.userprofile);
    env.set("HOME", c.home);
    EXPECT_EQ(platform::home_folder(), c.expected);
  }
}

}  // namespace
}  // namespace aruv
