/*
 * Runs write_turn_files with the cursor adapter against a scratch directory and checks both the
 * disk and the ChatTurn afterwards. The turn's file member links writing to cleaning: the write
 * stores the folder's path there, and remove_turn_file deletes the folder by that path. The cases
 * cover a finished write, a turn stopped beforehand and a write that cannot succeed.
 */
#include "chat/turn_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agents/adapter_registry.h"
#include "support/scratch_dir.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

TEST(ChatCursorTurn, PluginFolderIsTheTurnsToRemove) {
  ScratchDir scratch{"aruv-cursor-turn"};
  ChatTurn turn(std::string("t-1"));
  auto plugin = write_turn_files(*find_adapter("cursor"), scratch.dir().string(), "chat", "/bin/aruv-browser", {}, turn);
  ASSERT_TRUE(plugin.ok()) << plugin.error().message;
  ASSERT_TRUE(turn.file.has_value());
  const fs::path folder(*turn.file);
  EXPECT_EQ(folder.parent_path(), scratch.dir());
  const std::string name = folder.filename().string();
  // The prefix "mcp-turn-" has 9 characters, so the expected length is 9 + 64 = 73. The search
  // below starts at offset 9 because the prefix holds letters outside the hex alphabet.
  ASSERT_EQ(name.size(), 9u + 64u);
  EXPECT_TRUE(name.starts_with("mcp-turn-"));
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 9), std::string::npos);
  // The returned path lies one level below turn.file, so removing turn.file takes the plugin and
  // its files with it.
  EXPECT_EQ(fs::path(*plugin), folder / "aruv");
  EXPECT_TRUE(fs::is_regular_file(folder / "aruv" / "mcp.json"));
  EXPECT_TRUE(fs::is_regular_file(folder / "aruv" / ".cursor-plugin" / "plugin.json"));
  remove_turn_file(turn);
  EXPECT_FALSE(fs::exists(folder));

  // A second turn gets a folder of its own.
  ChatTurn other(std::nullopt);
  ASSERT_TRUE(write_turn_files(*find_adapter("cursor"), scratch.dir().string(), "chat", "/bin/aruv-browser", {}, other).ok());
  // remove_turn_file leaves the path in turn.file, so the first turn's name can still be compared
  // here.
  EXPECT_NE(*other.file, *turn.file);
}

TEST(ChatCursorTurn, StoppedTurnWritesNothing) {
  ScratchDir scratch{"aruv-cursor-turn"};
  ChatTurn turn(std::nullopt);
  // The flag is set before the call, so neither a folder nor a registered path may appear.
  turn.stop_requested.store(true);
  auto plugin = write_turn_files(*find_adapter("cursor"), scratch.dir().string(), "chat", "/bin/aruv-browser", {}, turn);
  ASSERT_FALSE(plugin.ok());
  EXPECT_EQ(plugin.error().message, "Stopped.");
  EXPECT_FALSE(turn.file.has_value());
  EXPECT_TRUE(fs::is_empty(scratch.dir()));
}

TEST(ChatCursorTurn, FailedWriteLeavesTheFolderRegistered) {
  ScratchDir scratch{"aruv-cursor-turn"};
  // A regular file in the parent's place makes creating a folder below it fail without depending
  // on permissions.
  std::ofstream(scratch.dir() / "file") << "x";
  ChatTurn turn(std::nullopt);
  auto plugin = write_turn_files(*find_adapter("cursor"), (scratch.dir() / "file").string(), "chat", "/bin/aruv-browser", {}, turn);
  ASSERT_FALSE(plugin.ok());
  EXPECT_TRUE(plugin.error().message.starts_with("Cannot create ")) << plugin.error().message;
  // The panel would show a code beside the system's text; this failure has none.
  EXPECT_EQ(plugin.error().code, ErrorCode::None);
  // Registered before the write, so the turn's end removes whatever was made.
  ASSERT_TRUE(turn.file.has_value());
  EXPECT_EQ(fs::path(*turn.file).parent_path(), scratch.dir() / "file");
}

}  // namespace
}  // namespace aruv
