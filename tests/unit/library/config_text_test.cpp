#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "library/config_text.h"
#include "platform/config_files.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;

// The no-link walk below a workspace reads and lists what plain folders hold, on both OSes
// (links themselves are made in the POSIX tests), and refuses paths that leave the workspace.
TEST(WorkspaceText, ReadAndListedBelowTheWorkspaceOnly) {
  const fs::path ws = fs::temp_directory_path() / ("aruv-ws-text-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(ws);
  fs::create_directories(ws / ".claude" / "skills" / "s");
  std::ofstream(ws / ".claude" / "skills" / "s" / "SKILL.md", std::ios::binary) << "---\ndescription: d\n---\n";
  const std::string root = ws.string();
  const auto at = [&](const char* relative) { return (ws / fs::path(relative)).make_preferred().string(); };

  const ConfigText read = read_workspace_text(root, at(".claude/skills/s/SKILL.md"), kMaxSkillFileBytes);
  EXPECT_EQ(read.status, ConfigRead::Ok);
  EXPECT_EQ(read.text, "---\ndescription: d\n---\n");
  EXPECT_EQ(read_workspace_text(root, at(".claude/skills/none/SKILL.md"), kMaxSkillFileBytes).status, ConfigRead::Missing);
  EXPECT_EQ(read_workspace_text(root, at(".claude"), kMaxSkillFileBytes).status, ConfigRead::Failed);
  EXPECT_EQ(read_workspace_text(root, (ws.parent_path() / "other.md").string(), kMaxSkillFileBytes).status, ConfigRead::Failed);

  const auto listing = platform::list_folder_below(root, at(".claude/skills"));
  ASSERT_EQ(listing.status, platform::FolderListing::Status::Ok);
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].name, "s");
  EXPECT_EQ(platform::list_folder_below(root, at(".cursor/skills")).status, platform::FolderListing::Status::Missing);
  fs::remove_all(ws);
}

}  // namespace
}  // namespace aruv
