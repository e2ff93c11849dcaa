/*
 * Creates the private chat folder under a scratch base and checks the path, the result on a second
 * call and the refusal of a file in its place. The first tests go through LOCALAPPDATA and
 * create_chat_dir; the last calls create_private_folder directly. Permissions are compared only
 * under the POSIX search rule.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/chat_dir.h"
#include "platform/dirs.h"
#include "platform/program_lookup.h"
#include "support/env_scope.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;

std::string under(const std::string& base) {
  return platform::join_path(platform::join_path(base, "AruvBrowser"), "chat");
}

// Trailing separators go so that the paths built on top hold no double one: "/tmp/" becomes
// "/tmp". Stopping at three characters keeps a drive root such as "C:\" whole.
std::string temp_root() {
  std::string absolute = fs::temp_directory_path().string();
  while (absolute.size() > 3 && (absolute.back() == '/' || absolute.back() == '\\')) absolute.pop_back();
  return absolute;
}

class PrivateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = temp_root() + "/aruv-private-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override { fs::remove_all(base_); }
  std::string base_;
};

TEST_F(PrivateFolder, DataFolderThatDoesNotExistYetIsCreated) {
  EnvScope env;
  // Three levels are missing below the scratch base, so the data folder's own parents must be
  // created too.
  const std::string fresh = base_ + "/fresh-account/AppData/Local";
  env.set("LOCALAPPDATA", fresh);
  auto made = create_chat_dir();
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_EQ(*made, under(fresh));
  EXPECT_TRUE(fs::is_directory(*made));
}

TEST_F(PrivateFolder, CreatesMissingFoldersAndAcceptsItsOwn) {
  EnvScope env;
  env.set("LOCALAPPDATA", base_);
  auto made = create_chat_dir();
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_EQ(*made, under(base_));
  EXPECT_TRUE(fs::is_directory(*made));
  if (platform::native_search_rule() == platform::SearchRule::Posix) {
    for (const std::string& dir : {base_ + "/AruvBrowser", *made}) {
      EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all) << dir;
    }
  }
  auto again = create_chat_dir();  // already there: still fine
  ASSERT_TRUE(again.ok()) << again.error().message;
}

TEST_F(PrivateFolder, RefusesAFileInItsPlace) {
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // call.
  std::ofstream(base_ + "/AruvBrowser") << "x";
  auto made = platform::create_private_folder(base_, "AruvBrowser/chat");
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message, "Cannot use " + platform::join_path(base_, "AruvBrowser") + ": it is not a folder.");
}

}  // namespace
}  // namespace aruv
