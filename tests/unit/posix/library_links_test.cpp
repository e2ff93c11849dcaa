/*
 * Checks on real files how config reads and folder listings treat symlinks, a FIFO and a plain
 * file. The fixture makes a folder holding one real.json, and each test adds the entries it needs.
 * The last argument of read_config_text says whether a link is followed, while read_config_bytes
 * is given a scope instead.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "library/config_text.h"
#include "platform/config_files.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;

class ConfigLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart. Tests in one process share the name, so the folder
    // is emptied first.
    dir_ = fs::temp_directory_path() / ("aruv-links-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "real.json") << "{}";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ConfigLinks, WorkspaceLinksRefusedGlobalLinksFollowed) {
  fs::create_symlink(dir_ / "real.json", dir_ / "link.json");
  // gone.json is never created, so this link points to nothing.
  fs::create_symlink(dir_ / "gone.json", dir_ / "dangling.json");
  const std::string link = (dir_ / "link.json").string();
  EXPECT_EQ(read_config_text(link, kMaxConfigBytes, false).status, ConfigRead::Failed);
  ConfigText followed = read_config_text(link, kMaxConfigBytes, true);
  EXPECT_EQ(followed.status, ConfigRead::Ok);
  EXPECT_EQ(followed.text, "{}");
  EXPECT_TRUE(platform::global_config_links_allowed());

  AgentLibrary library;
  LibraryContext context;
  // With the fixture's folder as home, the problem below is reported as "~/link.json" instead of
  // the full path.
  context.home = dir_.string();
  EXPECT_EQ(read_config_bytes(library, context, link, ConfigScope::Global), "{}");
  EXPECT_EQ(read_config_bytes(library, context, link, ConfigScope::Workspace), std::nullopt);
  // Exactly one problem: the refused workspace read records it, the global read before it adds
  // none.
  ASSERT_EQ(library.problems.size(), 1u);
  EXPECT_EQ(library.problems[0].path, "~/link.json");
  // A link to nothing is missing when followed.
  EXPECT_EQ(read_config_text((dir_ / "dangling.json").string(), kMaxConfigBytes, true).status, ConfigRead::Missing);
}

TEST_F(ConfigLinks, AFifoDoesNotBlockTheRead) {
  // Nobody opens the FIFO for writing, so an ordinary blocking open would hang the test here.
  const std::string fifo = (dir_ / "fifo.json").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_config_text(fifo, kMaxConfigBytes, false).status, ConfigRead::Failed);
}

TEST_F(ConfigLinks, LinkedSkillFoldersCountAsFolders) {
  fs::create_directories(dir_ / "target");
  fs::create_directories(dir_ / "skills");
  fs::create_directory_symlink(dir_ / "target", dir_ / "skills" / "linked");
  auto listing = platform::list_folder((dir_ / "skills").string());
  ASSERT_EQ(listing.status, platform::FolderListing::Status::Ok);
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_TRUE(listing.entries[0].is_folder);
  // A path that names a regular file is Missing, not an empty Ok listing.
  EXPECT_EQ(platform::list_folder((dir_ / "real.json").string()).status, platform::FolderListing::Status::Missing);
}

}  // namespace
}  // namespace aruv
