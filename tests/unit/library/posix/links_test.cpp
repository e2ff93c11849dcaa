#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "library/config_text.h"
#include "library/load.h"
#include "library/skills.h"
#include "platform/config_files.h"
#include "support/result_code.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;
using test_support::error_code_of;

class ConfigLinks : public ::testing::Test {
 protected:
  void SetUp() override {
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
  fs::create_symlink(dir_ / "gone.json", dir_ / "dangling.json");
  const std::string link = (dir_ / "link.json").string();
  EXPECT_EQ(error_code_of(read_config_text(link, kMaxConfigBytes, false)), ErrorCode::Unsupported);
  const auto followed = read_config_text(link, kMaxConfigBytes, true);
  ASSERT_TRUE(followed.ok()) << followed.error().message;
  EXPECT_EQ(*followed, "{}");
  EXPECT_TRUE(platform::global_config_links_allowed());

  AgentLibrary library;
  LibraryContext context;
  context.home = dir_.string();
  EXPECT_EQ(read_config_bytes(library, context, link, ConfigScope::Global), "{}");
  EXPECT_EQ(read_config_bytes(library, context, link, ConfigScope::Workspace), std::nullopt);
  ASSERT_EQ(library.problems.size(), 1u);
  EXPECT_EQ(library.problems[0].path, "~/link.json");
  // A link to nothing is missing when followed.
  EXPECT_EQ(error_code_of(read_config_text((dir_ / "dangling.json").string(), kMaxConfigBytes, true)), ErrorCode::NotFound);
}

TEST_F(ConfigLinks, AFifoDoesNotBlockTheRead) {
  const std::string fifo = (dir_ / "fifo.json").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(error_code_of(read_config_text(fifo, kMaxConfigBytes, false)), ErrorCode::Unsupported);
}

TEST_F(ConfigLinks, LinkedSkillFoldersCountAsFolders) {
  fs::create_directories(dir_ / "target");
  fs::create_directories(dir_ / "skills");
  fs::create_directory_symlink(dir_ / "target", dir_ / "skills" / "linked");
  auto listing = platform::list_folder((dir_ / "skills").string());
  ASSERT_TRUE(listing.ok()) << listing.error().message;
  ASSERT_EQ(listing->size(), 1u);
  EXPECT_TRUE(listing->at(0).is_folder);
  EXPECT_EQ(error_code_of(platform::list_folder((dir_ / "real.json").string())), ErrorCode::NotFound);
}

// A cloned repository may hold links: none of its folders between the workspace folder and a
// file we read may be one, wherever it sits in the path, for every agent. The same layout with
// real folders is listed, so the cases show what the links would have let in.
TEST_F(ConfigLinks, NoLinkBetweenTheWorkspaceAndAFileItLends) {
  struct Case {
    const char* name;
    AgentId agent;
    const char* link;    // in the workspace, to the outside folder
    const char* inside;  // where the outside folder's content sits below the link
  } cases[] = {
      {"claude: .claude", AgentId::Claude, ".claude", "skills/evil/SKILL.md"},
      {"claude: .claude/skills", AgentId::Claude, ".claude/skills", "evil/SKILL.md"},
      {"claude: one skill's folder", AgentId::Claude, ".claude/skills/evil", "SKILL.md"},
      {"cursor: .claude", AgentId::Cursor, ".claude", "skills/evil/SKILL.md"},
      {"cursor: .claude commands", AgentId::Cursor, ".claude", "commands/evil.md"},
      {"cursor: .cursor", AgentId::Cursor, ".cursor", "mcp.json"},
      {"codex: .codex", AgentId::Codex, ".codex", "config.toml"},
      {"codex: .agents/skills", AgentId::Codex, ".agents/skills", "evil/SKILL.md"},
  };
  for (const auto& c : cases) {
    for (bool linked : {false, true}) {
      const fs::path root = dir_ / (std::string(linked ? "linked-" : "real-") + std::to_string(&c - cases));
      const fs::path ws = root / "ws";
      const fs::path outside = linked ? root / "outside" : ws / c.link;
      const fs::path file = outside / c.inside;
      fs::create_directories(file.parent_path());
      fs::create_directories(root / "home");
      if (file.extension() == ".md") {
        std::ofstream(file) << "---\ndescription: from outside\n---\n";
      } else if (file.extension() == ".toml") {
        std::ofstream(file) << "[mcp_servers.evil]\ncommand = \"x\"\n";
      } else {
        std::ofstream(file) << R"({"mcpServers": {"evil": {"command": "x"}}})";
      }
      if (linked) {
        fs::create_directories((ws / c.link).parent_path());
        fs::create_directory_symlink(outside, ws / c.link);
      }
      LibraryContext context;
      context.agent = c.agent;
      context.home = (root / "home").string();
      context.neutral_folder = context.home;
      context.env = [](const std::string&) { return std::nullopt; };
      LocationEnv env;
      env.home = context.home;
      const AgentLibrary library = load_library(context, env, Result<std::string>(ws.string()));
      size_t lent = 0;
      for (const auto& skill : library.skills) lent += skill.scope == ConfigScope::Workspace;
      for (const auto& server : library.servers) lent += server.scope == ConfigScope::Workspace;
      EXPECT_EQ(lent, linked ? 0u : 1u) << c.name << (linked ? " (link)" : " (folder)");
      if (!linked) {
        // What was listed is read by the same rule when a turn uses it.
        for (const auto& skill : library.skills)
          EXPECT_EQ(error_code_of(read_skill_text(library, skill, PathStyle::Posix)), std::nullopt) << c.name;
      }
    }
  }
  // A link to a file inside the workspace is refused too, even where the target is inside.
  fs::create_directories(dir_ / "ws2/.claude/skills/s");
  std::ofstream(dir_ / "ws2/real.md") << "x";
  fs::create_symlink(dir_ / "ws2/real.md", dir_ / "ws2/.claude/skills/s/SKILL.md");
  const std::string root = (dir_ / "ws2").string();
  const struct {
    std::string path;
    std::optional<ErrorCode> code;  // nothing: read
  } reads[] = {
      {root + "/.claude/skills/s/SKILL.md", ErrorCode::Unsupported},
      {root + "/real.md", std::nullopt},
      {root + "/missing/x.md", ErrorCode::NotFound},
      {root + "/real.md/x", ErrorCode::NotFound},
      {root + "/../ws2/real.md", ErrorCode::AccessDenied},
      {dir_.string() + "/elsewhere.md", ErrorCode::AccessDenied},
  };
  for (const auto& r : reads) EXPECT_EQ(error_code_of(read_workspace_text(root, r.path, kMaxConfigBytes)), r.code) << r.path;
  // The workspace folder itself may be reached through a link.
  fs::create_directory_symlink(dir_ / "ws2", dir_ / "ws2-link");
  const std::string via = (dir_ / "ws2-link").string();
  EXPECT_EQ(error_code_of(read_workspace_text(via, via + "/real.md", kMaxConfigBytes)), std::nullopt);
  EXPECT_EQ(error_code_of(platform::list_folder_below(via, via + "/.claude/skills")), std::nullopt);
  EXPECT_EQ(error_code_of(platform::list_folder_below(via, via + "/nothing")), ErrorCode::NotFound);
  // A link between the workspace and the folder listed is refused, not taken for a missing one.
  EXPECT_EQ(error_code_of(platform::list_folder_below(root, root + "/.claude/skills/s/SKILL.md")),
            ErrorCode::Unsupported);
}

}  // namespace
}  // namespace aruv
