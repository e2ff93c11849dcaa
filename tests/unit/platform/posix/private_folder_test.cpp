// POSIX-only rules of the per-user folders: the home folder without HOME, links planted in a
// shared place, and folders another user made first.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/chat_dir.h"
#include "platform/dirs.h"
#include "support/env_scope.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;

TEST(LocalAppData, FromTheEnvironmentThenThePasswordDatabase) {
  EnvScope env;
  // A relative LOCALAPPDATA is passed over, so the absolute XDG_DATA_HOME decides the first
  // result.
  env.set("LOCALAPPDATA", "relative/dir");
  env.set("XDG_DATA_HOME", "/xdg/data");
  env.set("HOME", "/home/someone");
  EXPECT_EQ(chat_dir(), "/xdg/data/AruvBrowser/chat");
  env.set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(chat_dir(), "/home/someone/.local/share/AruvBrowser/chat");
  // Without HOME the password database names the home folder; the shared /tmp is never used.
  env.set("HOME", std::nullopt);
  const passwd* entry = getpwuid(geteuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(chat_dir(), std::string(entry->pw_dir) + "/.local/share/AruvBrowser/chat");
}

// Gives a test its own folder to stand for the shared place. The process id and the test name keep
// parallel runs apart, and SetUp clears whatever an earlier process with the same id left behind.
class SharedPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path().string() + "/aruv-shared-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override { fs::remove_all(base_); }
  std::string base_;
};

TEST_F(SharedPlace, ALinkInPlaceOfOurFolderIsRefused) {
  fs::create_directories(base_ + "/elsewhere");
  // The link leads to a real folder, so a check that followed links would accept it and create
  // chat in elsewhere; the last expectation looks for exactly that.
  fs::create_directory_symlink(base_ + "/elsewhere", base_ + "/AruvBrowser");
  auto made = platform::create_private_folder(base_, "AruvBrowser/chat");
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message, "Cannot use " + base_ + "/AruvBrowser: it is not a folder.");
  EXPECT_FALSE(fs::exists(base_ + "/elsewhere/chat"));
}

TEST_F(SharedPlace, OurFoldersThatOthersMayUseAreMadePrivate) {
  // The pairs open both folders, only the parent or only the child, so tightening just one level
  // fails. With 0700 and 0757, for example, the parent is already right and the child must change.
  struct Case {
    unsigned parent;
    unsigned child;
  } cases[] = {{0777, 0777}, {0755, 0700}, {0700, 0757}, {0711, 0770}};
  for (const auto& c : cases) {
    fs::remove_all(base_ + "/AruvBrowser");
    fs::create_directories(base_ + "/AruvBrowser/chat");
    // Modes are set with chmod because the umask would take bits away from a mode given at
    // creation.
    ASSERT_EQ(::chmod((base_ + "/AruvBrowser").c_str(), c.parent), 0);
    ASSERT_EQ(::chmod((base_ + "/AruvBrowser/chat").c_str(), c.child), 0);
    ASSERT_TRUE(platform::create_private_folder(base_, "AruvBrowser/chat"));
    for (const char* folder : {"/AruvBrowser", "/AruvBrowser/chat"}) {
      struct stat st {};
      ASSERT_EQ(::stat((base_ + folder).c_str(), &st), 0);
      // The mask drops the file type and keeps the nine permission bits.
      EXPECT_EQ(st.st_mode & 0777, 0700u) << folder << " from " << std::oct << c.parent << "/" << c.child;
    }
  }
}

TEST_F(SharedPlace, AFolderAnotherUserMadeFirstIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  fs::create_directories(base_ + "/AruvBrowser");
  ASSERT_EQ(::chown((base_ + "/AruvBrowser").c_str(), 65534, 65534), 0);
  auto made = platform::create_private_folder(base_, "AruvBrowser/chat");
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message, "Cannot use the folder " + base_ + "/AruvBrowser: it belongs to another user.");
  // The refusal has to come before anything is created inside the foreign folder.
  EXPECT_FALSE(fs::exists(base_ + "/AruvBrowser/chat"));
}

}  // namespace
}  // namespace aruv
