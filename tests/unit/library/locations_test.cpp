/*
 * Checks where each agent's configuration lies and how those places are shown and looked up.
 * Environment values and a home folder give the agents' own folders, a table per agent gives its
 * MCP files and its skill folders in scan order, and that table is turned into the JSON that names
 * the sources. A last test finds a workspace's entry in a JSON object keyed by project path. The
 * path style is an argument everywhere, so Windows and POSIX rules are both checked in the same
 * run.
 */
#include <gtest/gtest.h>

#include "library/locations.h"

namespace aruv {
namespace {

// Home is matched with or without a trailing separator, and an empty home matches nothing, so the
// path keeps its full form. A byte that is not valid UTF-8 is shown as U+FFFD, the three bytes EF
// BF BD in the last row.
TEST(DisplayPath, HomeBecomesTildeAndSeparatorsBecomeSlashes) {
  struct Case {
    PathStyle style;
    const char* home;
    const char* path;
    const char* shown;
  } cases[] = {
      {PathStyle::Windows, "C:\\Users\\Me", "C:\\Users\\Me\\.cursor\\mcp.json", "~/.cursor/mcp.json"},
      {PathStyle::Windows, "C:\\Users\\Me\\", "C:\\Users\\Me\\.claude.json", "~/.claude.json"},
      {PathStyle::Windows, "C:\\Users\\Me", "C:\\Users\\Me", "~"},
      // Whole components only: a sibling with a longer name is outside.
      {PathStyle::Windows, "C:\\Users\\Me", "C:\\Users\\Mel\\x.json", "C:/Users/Mel/x.json"},
      {PathStyle::Windows, "C:\\Users\\Me", "D:\\work\\proj\\.mcp.json", "D:/work/proj/.mcp.json"},
      {PathStyle::Windows, "C:\\Users\\Me", "\\\\server\\share\\x", "//server/share/x"},
      {PathStyle::Windows, "", "C:\\Users\\Me\\x", "C:/Users/Me/x"},
      {PathStyle::Posix, "/home/me", "/home/me/.codex/config.toml", "~/.codex/config.toml"},
      {PathStyle::Posix, "/home/me/", "/home/me/.claude.json", "~/.claude.json"},
      {PathStyle::Posix, "/home/me", "/home/meta/x", "/home/meta/x"},
      // A backslash is an ordinary character in a POSIX name.
      {PathStyle::Posix, "/home/me", "/srv/a\\b", "/srv/a\\b"},
      {PathStyle::Posix, "/home/me", "/home/me/bad\xff", "~/bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_path(c.style, c.home, c.path), c.shown) << c.path;
}

TEST(DisplayPath, LongPathsAreCutAt512BytesOnACharacterBoundary) {
  const std::string ascii = "/srv/" + std::string(600, 'a');
  const std::string cut = display_path(PathStyle::Posix, "/home/me", ascii);
  // The limit counts only the bytes kept from the path. The ellipsis comes on top, so this result
  // is 512 + 3 = 515 bytes long.
  EXPECT_EQ(cut, ascii.substr(0, 512) + "\u2026");
  // "é" is two bytes: with "/srv/" (5 bytes) in front, byte 512 falls inside one.
  std::string accented = "/srv/";
  // Each character starts at an odd offset (5, 7, ... 511), so the one at 511 also fills byte 512.
  // Cutting after 512 bytes would split it, and the cut therefore moves back to 511.
  for (int i = 0; i < 300; ++i) accented += "\xC3\xA9";
  const std::string shown = display_path(PathStyle::Posix, "", accented);
  EXPECT_EQ(shown.size(), 511u + 3u);
  EXPECT_EQ(shown.substr(0, 511), accented.substr(0, 511));
  // One slash and 511 letters make exactly 512 bytes, the longest path shown whole and without an
  // ellipsis.
  const std::string long_path = std::string(1, '/').append(511, 'b');
  EXPECT_EQ(display_path(PathStyle::Posix, "", long_path), long_path);
}

TEST(AgentFolders, VariablesMoveTheFolders) {
  struct Case {
    PathStyle style;
    // In order: USERPROFILE, HOME, the variable that moves Claude's folder and the one that moves
    // Codex's. std::nullopt means unset, which for USERPROFILE differs from empty.
    LocationEnv env;
    const char* claude_config;
    // The state file lies beside the default .claude folder, but inside the folder once a variable
    // has moved it: "D:\cc" gives "D:\cc\.claude.json".
    const char* claude_state;
    const char* codex_home;
  } cases[] = {
      {PathStyle::Windows, {"C:\\Users\\Me", std::nullopt, "D:\\cc", std::nullopt}, "D:\\cc", "D:\\cc\\.claude.json",
       "C:\\Users\\Me\\.codex"},
      // Empty values fall back to the home rules.
      {PathStyle::Windows, {"C:\\Users\\Me", std::nullopt, "", ""}, "C:\\Users\\Me\\.claude",
       "C:\\Users\\Me\\.claude.json", "C:\\Users\\Me\\.codex"},
      {PathStyle::Windows, {"C:\\Users\\Me", "C:\\Home", std::nullopt, "E:\\codex"}, "C:\\Users\\Me\\.claude",
       "C:\\Users\\Me\\.claude.json", "E:\\codex"},
      // Codex takes USERPROFILE even when it is empty, then HOME.
      {PathStyle::Windows, {"", "C:\\Home", std::nullopt, std::nullopt}, "C:\\Users\\Me\\.claude",
       "C:\\Users\\Me\\.claude.json", ".codex"},
      {PathStyle::Windows, {std::nullopt, "C:\\Home", std::nullopt, std::nullopt}, "C:\\Users\\Me\\.claude",
       "C:\\Users\\Me\\.claude.json", "C:\\Home\\.codex"},
      {PathStyle::Windows, {}, "C:\\Users\\Me\\.claude", "C:\\Users\\Me\\.claude.json", "C:\\Users\\Me\\.codex"},
      // USERPROFILE means nothing on Linux.
      {PathStyle::Posix, {"/profile", "/home/other", std::nullopt, std::nullopt}, "/home/me/.claude",
       "/home/me/.claude.json", "/home/other/.codex"},
      {PathStyle::Posix, {std::nullopt, std::nullopt, "/cc", "/cx"}, "/cc", "/cc/.claude.json", "/cx"},
  };
  for (const auto& c : cases) {
    // Claude's defaults are built from this argument even where USERPROFILE or HOME say otherwise.
    // Codex goes by the variables first and comes back to this folder when neither is set. An
    // empty USERPROFILE leaves it the relative ".codex".
    const std::string home = c.style == PathStyle::Windows ? "C:\\Users\\Me" : "/home/me";
    AgentFolders folders = agent_folders(c.style, home, c.env);
    EXPECT_EQ(folders.claude_config, c.claude_config);
    EXPECT_EQ(folders.claude_state, c.claude_state);
    EXPECT_EQ(folders.codex_home, c.codex_home);
  }
}

// The folder lists are compared as vectors, so a change of order fails just as a missing folder
// does.
TEST(LocationTable, ReadingAndScanOrderPerAgent) {
  const LocationEnv env{"C:\\Users\\Me", std::nullopt, std::nullopt, std::nullopt};
  const std::optional<std::string> ws = "D:\\proj";
  using Folders = std::vector<std::pair<std::string, bool>>;  // path, commands
  auto folders = [](const LocationTable& table) {
    Folders out;
    for (const auto& f : table.skill_folders) out.emplace_back(f.path, f.commands);
    return out;
  };
  // The workspace's folders all come before those in home, and within each half the command
  // folders come before the skill folders. Cursor also scans the folders of the other agents.
  auto cursor = location_table(AgentId::Cursor, PathStyle::Windows, "C:\\Users\\Me", ws, env);
  EXPECT_EQ(cursor.workspace_mcp, "D:\\proj\\.cursor\\mcp.json");
  EXPECT_EQ(cursor.global_mcp, "C:\\Users\\Me\\.cursor\\mcp.json");
  EXPECT_EQ(folders(cursor), (Folders{{"D:\\proj\\.cursor\\commands", true},
                                      {"D:\\proj\\.claude\\commands", true},
                                      {"D:\\proj\\.cursor\\skills", false},
                                      {"D:\\proj\\.agents\\skills", false},
                                      {"D:\\proj\\.claude\\skills", false},
                                      {"D:\\proj\\.codex\\skills", false},
                                      {"C:\\Users\\Me\\.cursor\\commands", true},
                                      {"C:\\Users\\Me\\.claude\\commands", true},
                                      {"C:\\Users\\Me\\.cursor\\skills", false},
                                      {"C:\\Users\\Me\\.agents\\skills", false},
                                      {"C:\\Users\\Me\\.claude\\skills", false},
                                      {"C:\\Users\\Me\\.codex\\skills", false}}));
  // Codex has no command folders, and its two halves are ordered differently: .agents leads in the
  // workspace, .codex leads in home.
  auto codex = location_table(AgentId::Codex, PathStyle::Windows, "C:\\Users\\Me", ws, env);
  EXPECT_EQ(codex.workspace_mcp, "D:\\proj\\.codex\\config.toml");
  EXPECT_EQ(codex.global_mcp, "C:\\Users\\Me\\.codex\\config.toml");
  EXPECT_EQ(folders(codex), (Folders{{"D:\\proj\\.agents\\skills", false},
                                     {"D:\\proj\\.codex\\skills", false},
                                     {"C:\\Users\\Me\\.codex\\skills", false},
                                     {"C:\\Users\\Me\\.agents\\skills", false}}));
  // Without a workspace the table has no workspace file and no workspace folders, so one folder in
  // home is left.
  auto claude = location_table(AgentId::Claude, PathStyle::Posix, "/home/me", std::nullopt, {});
  EXPECT_EQ(claude.workspace_mcp, std::nullopt);
  EXPECT_EQ(claude.global_mcp, "/home/me/.claude.json");
  EXPECT_EQ(folders(claude), (Folders{{"/home/me/.claude/skills", false}}));
}

TEST(LocationTable, SourcesNameTheFirstFoldersAndNullWithoutWorkspace) {
  const LocationEnv env{"C:\\Users\\Me", std::nullopt, std::nullopt, std::nullopt};
  auto cursor = location_table(AgentId::Cursor, PathStyle::Windows, "C:\\Users\\Me", "D:\\proj", env);
  // The skills entries name the first folder that holds skills. Cursor's scan starts with command
  // folders, yet "~/.cursor/skills" is what appears here.
  EXPECT_EQ(sources_json(cursor, PathStyle::Windows, "C:\\Users\\Me"),
            Json::parse(R"({"mcp":{"global":"~/.cursor/mcp.json","workspace":"D:/proj/.cursor/mcp.json"},
                           "skills":{"global":"~/.cursor/skills","workspace":"D:/proj/.cursor/skills"}})"));
  auto claude = location_table(AgentId::Claude, PathStyle::Windows, "C:\\Users\\Me", std::nullopt, env);
  // Both workspace members stay in the object as null, so a reader finds the same keys with or
  // without a workspace.
  EXPECT_EQ(sources_json(claude, PathStyle::Windows, "C:\\Users\\Me"),
            Json::parse(R"({"mcp":{"global":"~/.claude.json","workspace":null},
                           "skills":{"global":"~/.claude/skills","workspace":null}})"));
}

// On Windows, keys and workspace are compared with slashes for backslashes, in lower case and
// without a trailing slash, so "C:\Users\Me\Proj" fits both of the first two keys. On POSIX only
// the trailing slash is ignored. An exact key wins over this: "c:/users/me/proj/" gets its own
// entry although "C:/Users/Me/Proj" sorts earlier and would fit too.
TEST(ProjectEntry, ExactKeyFirstThenNormalisedKeys) {
  const Json projects = Json::parse(R"({
    "c:/users/me/proj/": {"which": "normalised"},
    "C:/Users/Me/Proj": {"which": "second normalised"},
    "/home/me/proj/": {"which": "posix slash"},
    "/home/me/Ünï": {"which": "unicode"},
    "d:/հայ/ⅻ/ａｂ": {"which": "beyond latin, greek and cyrillic"}
  })");
  struct Case {
    PathStyle style;
    const char* workspace;
    const char* which;  // nullptr: none
  } cases[] = {
      // Ascending key order: "C:/Users/Me/Proj" sorts before "c:/users/me/proj/".
      {PathStyle::Windows, "C:\\Users\\Me\\Proj", "second normalised"},
      {PathStyle::Windows, "c:/users/me/proj/", "normalised"},
      {PathStyle::Windows, "C:\\Users\\Me\\Other", nullptr},
      {PathStyle::Windows, "\\home\\me\\ÜNÏ\\", "unicode"},
      // Armenian, Roman numerals and full-width letters: the system's Unicode lower case.
      {PathStyle::Windows, "D:\\ՀԱՅ\\Ⅻ\\ＡＢ", "beyond latin, greek and cyrillic"},
      {PathStyle::Posix, "/d/ՀԱՅ", nullptr},
      {PathStyle::Posix, "/home/me/proj", "posix slash"},
      // No case folding and no backslash mapping on Linux.
      {PathStyle::Posix, "/home/me/Proj", nullptr},
      {PathStyle::Posix, "/home/me/ÜNÏ", nullptr},
  };
  for (const auto& c : cases) {
    const Json* entry = find_project_entry(projects, c.workspace, c.style);
    if (!c.which) {
      EXPECT_EQ(entry, nullptr) << c.workspace;
    } else {
      // ASSERT leaves the test here, because the next line dereferences the pointer.
      ASSERT_NE(entry, nullptr) << c.workspace;
      EXPECT_EQ((*entry)["which"], c.which) << c.workspace;
    }
  }
  Json with_exact = projects;
  // This key sorts after "C:/Users/Me/Proj", since "/" comes before the backslash. A single pass
  // in key order would therefore return "second normalised"; the exact key has to be tried first.
  with_exact["C:\\Users\\Me\\Proj"] = {{"which", "exact"}};
  EXPECT_EQ((*find_project_entry(with_exact, "C:\\Users\\Me\\Proj", PathStyle::Windows))["which"], "exact");
  // Projects that are an array instead of an object count as having no entry.
  EXPECT_EQ(find_project_entry(Json::array(), "/x", PathStyle::Posix), nullptr);
}

}  // namespace
}  // namespace aruv
