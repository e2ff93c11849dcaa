/*
 * Covers the plugin folder written for a turn, through which the Cursor CLI learns how to start
 * the browser tools. The values come from this process's environment, go into two JSON texts, and
 * are written below the given folder. The token is the exception: the files carry only a reference
 * to its variable. Comparisons are made on the exact text, so key order and escaping count as
 * well.
 */
#include "agents/cursor_plugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/env_scope.h"
#include "support/scratch_dir.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

// Binary mode keeps the bytes as they are on disk, so a changed line end on Windows would show up
// in the comparisons.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(CursorPlugin, FileContents) {
  EXPECT_EQ(cursor_plugin_manifest(), R"({"description":"Aruv Browser tools","name":"aruv","version":"0.3.0"})");
  // With everything set, each value gets its own entry, while the token's entry holds the text
  // "${env:ARUV_BROWSER_TOKEN}". In the second call below, the missing turn and the unset
  // variables are left out entirely, not written as empty strings.
  CursorPluginEnvironment all{"45123", "C:\\Users\\u\\AppData\\Local", "/home/u/.local/share", "C:\\Windows", true};
  EXPECT_EQ(cursor_plugin_mcp_json("chat-1", "turn_2", "/opt/aruv/aruv-browser", all),
            R"({"mcpServers":{"aruv-browser":{"args":["mcp"],"command":"/opt/aruv/aruv-browser","env":{)"
            R"("ARUV_BROWSER_CHAT":"chat-1","ARUV_BROWSER_PORT":"45123",)"
            R"("ARUV_BROWSER_TOKEN":"${env:ARUV_BROWSER_TOKEN}","ARUV_BROWSER_TURN":"turn_2",)"
            R"("LOCALAPPDATA":"C:\\Users\\u\\AppData\\Local","SYSTEMROOT":"C:\\Windows","XDG_DATA_HOME":"/home/u/.local/share"}}}})");
  EXPECT_EQ(cursor_plugin_mcp_json("c", std::nullopt, "C:\\A b\\aruv-browser.exe", CursorPluginEnvironment{}),
            R"({"mcpServers":{"aruv-browser":{"args":["mcp"],"command":"C:\\A b\\aruv-browser.exe","env":{"ARUV_BROWSER_CHAT":"c"}}}})");
}

TEST(CursorPlugin, EnvironmentComesFromThisProcess) {
  EnvScope env;
  env.set("ARUV_BROWSER_PORT", "1234");
  env.set("LOCALAPPDATA", std::nullopt);
  env.set("XDG_DATA_HOME", "/data");
  env.set("SYSTEMROOT", std::nullopt);
  env.set("ARUV_BROWSER_TOKEN", std::nullopt);
  // The token is reported only as present or not, so its value never enters this structure. The
  // environment is read anew on each call, which is why the second call below sees the change.
  CursorPluginEnvironment seen = own_plugin_environment();
  EXPECT_EQ(seen.port, "1234");
  EXPECT_EQ(seen.local_app_data, std::nullopt);
  EXPECT_EQ(seen.xdg_data_home, "/data");
  EXPECT_EQ(seen.system_root, std::nullopt);
  EXPECT_FALSE(seen.token_present);
  env.set("ARUV_BROWSER_TOKEN", std::string(64, 'f'));
  EXPECT_TRUE(own_plugin_environment().token_present);
}

TEST(CursorPlugin, WritesBothFilesAndNeverTheToken) {
  ScratchDir scratch{"aruv-cursor-plugin"};
  EnvScope env;
  const std::string token(64, 'e');
  env.set("ARUV_BROWSER_TOKEN", token);
  env.set("ARUV_BROWSER_PORT", std::nullopt);
  env.set("LOCALAPPDATA", std::nullopt);
  env.set("XDG_DATA_HOME", std::nullopt);
  env.set("SYSTEMROOT", std::nullopt);
  // Neither of these two folders exists yet, so the write has to create the whole path.
  const fs::path dir = scratch.dir() / "mcp-turn-1" / "aruv";
  ASSERT_TRUE(write_cursor_plugin(dir.string(), "chat", "t1", "/bin/aruv-browser").ok());
  EXPECT_EQ(read_file(dir / ".cursor-plugin" / "plugin.json"),
            R"({"description":"Aruv Browser tools","name":"aruv","version":"0.3.0"})");
  EXPECT_EQ(read_file(dir / "mcp.json"),
            R"({"mcpServers":{"aruv-browser":{"args":["mcp"],"command":"/bin/aruv-browser","env":{)"
            R"("ARUV_BROWSER_CHAT":"chat","ARUV_BROWSER_TOKEN":"${env:ARUV_BROWSER_TOKEN}","ARUV_BROWSER_TURN":"t1"}}}})");
  // Written again, the files are replaced whole.
  env.set("ARUV_BROWSER_TOKEN", std::nullopt);
  ASSERT_TRUE(write_cursor_plugin(dir.string(), "chat", std::nullopt, "/bin/aruv-browser").ok());
  EXPECT_EQ(read_file(dir / "mcp.json"),
            R"({"mcpServers":{"aruv-browser":{"args":["mcp"],"command":"/bin/aruv-browser","env":{"ARUV_BROWSER_CHAT":"chat"}}}})");
  // The walk covers every file left in the scratch folder, so the token would also be found in one
  // under an unexpected name. The first version of mcp.json is gone by now, but its full text was
  // compared above.
  for (const auto& entry : fs::recursive_directory_iterator(scratch.dir())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(read_file(entry.path()).find(token), std::string::npos) << entry.path();
    }
  }
}

TEST(CursorPlugin, Failures) {
  ScratchDir scratch{"aruv-cursor-plugin"};
  // A regular file where a folder is needed makes the creation fail on every platform, without
  // relying on permissions. The error names the innermost folder, the one for the manifest.
  std::ofstream(scratch.dir() / "file") << "x";
  const std::string under_file = (scratch.dir() / "file" / "aruv").string();
  Status made = write_cursor_plugin(under_file, "c", std::nullopt, "/bin/aruv-browser");
  ASSERT_FALSE(made.ok());
  const std::string manifest_folder = (scratch.dir() / "file" / "aruv" / ".cursor-plugin").string();
  EXPECT_TRUE(made.error().message.starts_with("Cannot create " + manifest_folder + ": ")) << made.error().message;

  // mcp.json taken by a folder: the manifest is written, the second file cannot be.
  const fs::path dir = scratch.dir() / "taken";
  // The entry inside keeps the folder from being empty, so it cannot simply be removed or replaced
  // by a file.
  fs::create_directories(dir / "mcp.json" / "inside");
  Status written = write_cursor_plugin(dir.string(), "c", std::nullopt, "/bin/aruv-browser");
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(written.error().message.starts_with("Cannot write " + (dir / "mcp.json").string() + ": "))
      << written.error().message;

  // These two bytes are not valid UTF-8, so the path cannot be put into JSON. The refusal comes
  // before anything is created, which the missing folder shows.
  Status refused = write_cursor_plugin((scratch.dir() / "p").string(), "c", std::nullopt, "/bin/\xFF\xFE");
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(fs::exists(scratch.dir() / "p"));
}

}  // namespace
}  // namespace aruv
