#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "library/config_text.h"
#include "platform/config_files.h"
#include "support/result_code.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;
using test_support::error_code_of;

// The no-link walk below a workspace reads and lists what plain folders hold, on both OSes
// (links themselves are made in the POSIX tests), and refuses paths that leave the workspace.
TEST(WorkspaceText, ReadAndListedBelowTheWorkspaceOnly) {
  const fs::path ws = fs::temp_directory_path() / ("aruv-ws-text-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(ws);
  fs::create_directories(ws / ".claude" / "skills" / "s");
  std::ofstream(ws / ".claude" / "skills" / "s" / "SKILL.md", std::ios::binary) << "---\ndescription: d\n---\n";
  const std::string root = ws.string();
  const auto at = [&](const char* relative) { return (ws / fs::path(relative)).make_preferred().string(); };

  const auto read = read_workspace_text(root, at(".claude/skills/s/SKILL.md"), kMaxSkillFileBytes);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(*read, "---\ndescription: d\n---\n");
  EXPECT_EQ(error_code_of(read_workspace_text(root, at(".claude/skills/none/SKILL.md"), kMaxSkillFileBytes)),
            ErrorCode::NotFound);
  // A folder in place of the file fails, and is not taken for a missing file (how the OS
  // refuses it differs).
  const auto folder = error_code_of(read_workspace_text(root, at(".claude"), kMaxSkillFileBytes));
  EXPECT_NE(folder, std::nullopt);
  EXPECT_NE(folder, ErrorCode::NotFound);
  EXPECT_EQ(error_code_of(read_workspace_text(root, (ws.parent_path() / "other.md").string(), kMaxSkillFileBytes)),
            ErrorCode::AccessDenied);

  const auto listing = platform::list_folder_below(root, at(".claude/skills"));
  ASSERT_TRUE(listing.ok()) << listing.error().message;
  ASSERT_EQ(listing->size(), 1u);
  EXPECT_EQ(listing->at(0).name, "s");
  EXPECT_EQ(error_code_of(platform::list_folder_below(root, at(".cursor/skills"))), ErrorCode::NotFound);
  EXPECT_EQ(error_code_of(platform::list_folder_below(root, (ws.parent_path() / "elsewhere").string())),
            ErrorCode::AccessDenied);
  fs::remove_all(ws);
}

}  // namespace
}  // namespace aruv
