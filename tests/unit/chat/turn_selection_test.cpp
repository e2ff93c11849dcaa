/*
 * Checks the path from what was selected for a chat turn to the configuration files written for
 * its agent. select_mcp_servers turns ids and fingerprints into usable definitions plus notices,
 * skill_prompt puts a skill's text ahead of the request, and prepare_selection combines both with
 * the secrets to hide. turn_mcp_config and write_turn_files then turn the chosen servers into
 * JSON. Definitions are addressed as scope:name, and the two fixtures work in temporary folders
 * because the code under them reads or writes real files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "agents/adapter_registry.h"
#include "chat/mcp_config.h"
#include "chat/turn_config.h"
#include "chat/turn_selection.h"
#include "library/definitions.h"
#include "library/load.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;

// Fixed paths and an environment lookup that finds nothing keep the definitions independent of the
// machine running the tests.
LibraryContext claude_context() {
  LibraryContext context;
  context.agent = AgentId::Claude;
  context.style = PathStyle::Posix;
  context.home = "/home/me";
  context.neutral_folder = "/home/me/chat";
  context.env = [](const std::string&) { return std::nullopt; };
  return context;
}

// The workspace flag sets both the source file and the workspace argument, which must agree:
// "/w/.mcp.json" with "/w" gives a workspace: id, the file in the home folder with no workspace
// gives a global: id.
void add(AgentLibrary& library, const char* name, const Json& raw, bool workspace) {
  add_definition(library, claude_context(), name, raw, raw, workspace ? "/w/.mcp.json" : "/home/me/.claude.json",
                 workspace ? std::optional<std::string>("/w") : std::nullopt);
}

// alpha differs between the scopes, same is written alike in both, broken cannot run.
AgentLibrary two_scope_library() {
  AgentLibrary library;
  // A Result, because the workspace can also be an error; here it holds a path, so workspace ids
  // can be resolved.
  library.workspace = Result<std::string>(std::string("/w"));
  add(library, "alpha", {{"command", "alpha-global"}}, false);
  add(library, "same", {{"command", "same"}, {"args", {"-v"}}}, false);
  // The definition still enters the library with a fingerprint, so selected() can find it; it is
  // turned down only when it is selected.
  add(library, "broken", {{"type", "stdio"}}, false);
  add(library, "keyed", {{"command", "keyed"}, {"env", {{"API_KEY", "sk-keyed-0123456789"}}}}, false);
  add(library, "alpha", {{"command", "alpha-workspace"}}, true);
  add(library, "same", {{"command", "same"}, {"args", {"-v"}}}, true);
  return library;
}

// The reference points into library.servers, so it holds only while the library lives and its
// vector does not grow. An unknown id throws, which fails the test instead of quietly comparing
// the wrong definition.
const McpServerDefinition& definition(const AgentLibrary& library, const std::string& id) {
  for (const auto& d : library.servers) {
    if (d.id == id) return d;
  }
  throw std::runtime_error("no definition " + id);
}

// Pairs the id with the fingerprint the definition has now, so the selection counts as unchanged.
McpSelection selected(const AgentLibrary& library, const std::string& id) {
  return {id, definition(library, id).fingerprint};
}

TEST(SelectMcpServers, ScopesChangesAndUnusableDefinitions) {
  const AgentLibrary library = two_scope_library();
  // The id exists but the fingerprint is not the current one, as if alpha had been edited after it
  // was selected.
  const McpSelection stale{"global:alpha", std::string(64, '0')};
  const std::string both = "MCP server \"alpha\" was selected in both scopes. The workspace definition is used.";
  // Each row gives the selections, the ids expected in order, and the notices. For alpha the
  // workspace definition wins whichever scope comes first. For same, whose definitions are equal,
  // one server remains and no notice is due. A repeated selection also yields one server. The
  // broken row has a matching fingerprint and is still skipped, with the reason in its notice.
  struct Case {
    const char* name;
    std::vector<McpSelection> selections;
    std::vector<std::string> ids;
    std::vector<std::string> notices;
  } cases[] = {
      {"nothing", {}, {}, {}},
      {"global then workspace", {selected(library, "global:alpha"), selected(library, "workspace:alpha")},
       {"workspace:alpha"}, {both}},
      {"workspace then global", {selected(library, "workspace:alpha"), selected(library, "global:alpha")},
       {"workspace:alpha"}, {both}},
      {"equal in both scopes", {selected(library, "global:same"), selected(library, "workspace:same")}, {"global:same"}, {}},
      {"the same selection twice", {selected(library, "global:keyed"), selected(library, "global:keyed")}, {"global:keyed"}, {}},
      {"changed", {stale, selected(library, "global:same")}, {"global:same"},
       {"MCP server \"alpha\" changed since you turned it on. Review it in MCP servers."}},
      {"not found", {{"workspace:gone", std::string(64, 'a')}}, {},
       {"MCP server \"gone\" was skipped because it could not be found. Review it in MCP servers."}},
      {"unusable", {selected(library, "global:broken")}, {},
       {"MCP server \"broken\" was skipped. A valid command is required."}},
      {"order kept", {selected(library, "global:keyed"), selected(library, "workspace:same"), selected(library, "global:alpha")},
       {"global:keyed", "workspace:same", "global:alpha"}, {}},
  };
  for (const auto& c : cases) {
    McpServerChoice choice = select_mcp_servers(library, c.selections);
    std::vector<std::string> ids;
    for (const auto& d : choice.servers) ids.push_back(d.id);
    // Comparing whole vectors checks the order as well as the content: the servers come out in the
    // order they were selected.
    EXPECT_EQ(ids, c.ids) << c.name;
    EXPECT_EQ(choice.notices, c.notices) << c.name;
  }
}

TEST(SelectMcpServers, UnreadableWorkspaceSkipsOnlyWorkspaceIds) {
  AgentLibrary library;
  // The workspace holds an error instead of a path, and no workspace definitions are added.
  library.workspace = Result<std::string>(make_error("The folder changed since you chose it.", ErrorCode::IdentityChanged));
  add(library, "alpha", {{"command", "alpha-global"}}, false);
  // workspace:alpha is not in the library, yet its notice must carry the workspace error's message
  // and not say that the server could not be found. The global alpha beside it must still run.
  const McpSelection selections[] = {{"workspace:alpha", std::string(64, 'b')}, selected(library, "global:alpha")};
  McpServerChoice choice = select_mcp_servers(library, selections);
  // Fatal on a mismatch, because the next line indexes the first server.
  ASSERT_EQ(choice.servers.size(), 1u);
  EXPECT_EQ(choice.servers[0].id, "global:alpha");
  EXPECT_EQ(choice.notices,
            std::vector<std::string>{"MCP server \"alpha\" was skipped. The folder changed since you chose it."});
}

// Puts one real skill on disk and in the library, since skill_prompt takes the skill's entry from
// the library but its text from SKILL.md in that folder.
class SkillPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder, so tests of this fixture running at the same time in
    // separate processes do not delete each other's files.
    root_ = fs::temp_directory_path() /
            ("aruv-skill-prompt-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an aborted earlier run may have left, as TearDown does not run then.
    fs::remove_all(root_);
    // The folder's path appears in the prompt, so it is put into the platform's own separators
    // before the tests compare it.
    folder_ = (root_ / "review").make_preferred().string();
    // The blank ending is deliberate: the prompt must drop the trailing spaces, tab and newlines
    // but keep the front matter.
    write("review/SKILL.md", "---\ndescription: Reviews\n---\nRead the diff.\n \t\n\n");
    library_.skills.push_back({"review", "global:review", folder_, "Reviews", ConfigScope::Global, false});
  }
  void TearDown() override { fs::remove_all(root_); }

  // Binary mode keeps newlines and sizes exactly as given on every platform. The stream is a
  // temporary, so the file is closed before write returns.
  void write(const char* relative, const std::string& bytes) {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  fs::path root_;
  std::string folder_;
  AgentLibrary library_;
};

TEST_F(SkillPrompt, RequestAfterTheSkillsName) {
  // The whole SKILL.md, trimmed at its end and followed by one blank line, comes before the
  // request.
  const std::string head = "[Skill: review]\nSkill folder: " + folder_ + "\n---\ndescription: Reviews\n---\nRead the diff.\n\n";
  // The command is removed only as a whole word at the start of the text, in the same case: "
  // \n/review\t  spaced out  " becomes "spaced out", while "/reviewer now" and "/Review now" stay
  // as typed. If nothing is left, "Run this skill." stands in. A non-empty context adds a
  // [Browser] block before [User]; an empty one adds nothing.
  struct Case {
    const char* text;
    const char* context;
    std::string prompt;
  } cases[] = {
      {"/review the diff please", "", head + "[User]\nthe diff please"},
      {"  \n/review\t  spaced out  ", "", head + "[User]\nspaced out"},
      {"/review", "", head + "[User]\nRun this skill."},
      {"/review   \n ", "", head + "[User]\nRun this skill."},
      {"/reviewer now", "", head + "[User]\n/reviewer now"},
      {"/Review now", "", head + "[User]\n/Review now"},
      {"review now", "", head + "[User]\nreview now"},
      {"look at /review", "", head + "[User]\nlook at /review"},
      {"/review it", "Tabs: t1 example.com", head + "[Browser]\nTabs: t1 example.com\n\n[User]\nit"},
  };
  for (const auto& c : cases) {
    auto prompt = skill_prompt("global:review", c.text, c.context, library_, native_path_style());
    ASSERT_TRUE(prompt.ok()) << c.text;
    EXPECT_EQ(*prompt, c.prompt) << c.text;
  }
}

// Four different causes must give one message and code: an id not in the library, a known name
// under the wrong scope, a folder that does not exist, and a file that is too large.
TEST_F(SkillPrompt, MissingOrUnreadableSkill) {
  library_.skills.push_back({"gone", "global:gone", (root_ / "gone").string(), "", ConfigScope::Global, false});
  // 64 * 1024 + 1 is 65,537 bytes, one more than 64 KiB.
  write("big/SKILL.md", std::string(64 * 1024 + 1, 'x'));
  library_.skills.push_back({"big", "global:big", (root_ / "big").string(), "", ConfigScope::Global, false});
  for (const char* id : {"global:nothing", "workspace:review", "global:gone", "global:big"}) {
    auto prompt = skill_prompt(id, "/x", "", library_, native_path_style());
    ASSERT_FALSE(prompt.ok()) << id;
    EXPECT_EQ(prompt.error().message, "The selected skill is unavailable. Review it in Skills.") << id;
    EXPECT_EQ(error_code_name(prompt.error().code), "skill_missing") << id;
  }
}

// A loader that hands out a prepared library and counts the loads.
struct CountingLoader {
  AgentLibrary library;
  int loads = 0;
  // The arguments of the latest load, unset until the first one.
  std::optional<AgentId> agent;
  std::optional<std::string> workspace;

  // The lambda keeps a pointer to this object, so the CountingLoader must outlive the loader and
  // stay where it is. The library is returned as a copy and can be loaded again.
  TurnLibraryLoader loader() {
    return [this](AgentId a, const std::optional<std::string>& w) {
      ++loads;
      agent = a;
      workspace = w;
      return library;
    };
  }
};

TEST(PrepareSelection, LibraryOnlyWhenNeededSecretsOfWhatRuns) {
  CountingLoader counting{two_scope_library()};
  const std::optional<std::string> workspace("/w");
  const std::optional<std::string> no_skill;
  const std::vector<McpSelection> none;
  const std::vector<McpSelection> keyed = {selected(counting.library, "global:keyed")};
  const std::vector<McpSelection> alpha = {selected(counting.library, "global:alpha")};

  // With no servers and no skill selected, the result is empty and the library is not loaded for
  // either agent.
  for (const char* agent : {"claude", "codex"}) {
    auto empty = prepare_selection({*find_adapter(agent), workspace, none, no_skill, "hi", ""}, counting.loader(), PathStyle::Posix);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->servers.empty() && empty->notices.empty() && empty->secrets.empty() && !empty->skill_prompt);
  }
  EXPECT_EQ(counting.loads, 0);

  auto with_key = prepare_selection({*find_adapter("codex"), workspace, keyed, no_skill, "hi", ""}, counting.loader(), PathStyle::Posix);
  ASSERT_TRUE(with_key.ok());
  // One load serves the call, made with the adapter's agent id and the turn's workspace.
  EXPECT_EQ(counting.loads, 1);
  EXPECT_EQ(counting.agent, AgentId::Codex);
  EXPECT_EQ(counting.workspace, "/w");
  ASSERT_EQ(with_key->servers.size(), 1u);
  EXPECT_TRUE(with_key->secrets.contains("sk-keyed-0123456789"));

  auto without_key = prepare_selection({*find_adapter("claude"), workspace, alpha, no_skill, "hi", ""}, counting.loader(), PathStyle::Posix);
  ASSERT_TRUE(without_key.ok());
  EXPECT_EQ(without_key->servers.size(), 1u);
  // The loaded library still contains keyed, but it was not selected, so its key is not among this
  // turn's secrets.
  EXPECT_FALSE(without_key->secrets.contains("sk-keyed-0123456789"));

  // Cursor runs its own configuration: the selections are ignored, every server's secrets hidden.
  auto cursor = prepare_selection({*find_adapter("cursor"), workspace, alpha, std::optional<std::string>("global:nothing"), "hi", ""},
                                  counting.loader(), PathStyle::Posix);
  // Succeeds although the skill id is unknown, because the selections are not looked at for this
  // agent. The library is loaded all the same, to collect the secrets.
  ASSERT_TRUE(cursor.ok());
  EXPECT_EQ(counting.agent, AgentId::Cursor);
  EXPECT_TRUE(cursor->servers.empty());
  EXPECT_TRUE(cursor->notices.empty());
  EXPECT_FALSE(cursor->skill_prompt);
  EXPECT_TRUE(cursor->secrets.contains("sk-keyed-0123456789"));

  // The same unknown skill id fails the whole preparation for claude, even though the selected
  // server is usable.
  auto missing = prepare_selection({*find_adapter("claude"), workspace, keyed, std::optional<std::string>("global:nothing"), "hi", ""},
                                   counting.loader(), PathStyle::Posix);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(error_code_name(missing.error().code), "skill_missing");
}

TEST(TurnMcpConfig, SelectedServersBesideOurs) {
  AgentLibrary library;
  // "${TOKEN}" must reach the configuration as written, not expanded.
  add(library, "local", {{"command", "npx"}, {"args", {"-y", "pkg"}}, {"env", {{"TOKEN", "${TOKEN}"}}}}, false);
  // A url without a type is written out as "http", as is "streamable-http" below; "sse" keeps its
  // type.
  add(library, "web", {{"url", "https://mcp.example.com"}}, false);
  add(library, "events", {{"type", "sse"}, {"url", "https://sse.example.com"}}, false);
  add(library, "stream", {{"type", "streamable-http"}, {"url", "https://stream.example.com"}}, false);
  // A runnable server under the name of our own entry. The expected JSON still has our command
  // there, so a selected server cannot replace it.
  McpServerDefinition impostor = library.servers[0];
  impostor.name = "aruv-browser";
  library.servers.push_back(impostor);
  const Json expected = Json::parse(R"({"mcpServers": {
    "aruv-browser": {"args": ["mcp"], "command": "/opt/aruv/aruv-browser"},
    "events": {"type": "sse", "url": "https://sse.example.com"},
    "local": {"args": ["-y", "pkg"], "command": "npx", "env": {"TOKEN": "${TOKEN}"}},
    "stream": {"type": "http", "url": "https://stream.example.com"},
    "web": {"type": "http", "url": "https://mcp.example.com"}}})");
  EXPECT_EQ(turn_mcp_config("/opt/aruv/aruv-browser", library.servers), expected);
}

// Gives write_turn_files an empty folder and a library with one server, so files() shows exactly
// what a test has written.
class TurnConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("aruv-turn-config-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    add(library_, "local", {{"command", "npx"}}, false);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Json::parse throws on incomplete JSON, so a file written halfway fails the test.
  Json read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted for comparison.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
  AgentLibrary library_;
};

TEST_F(TurnConfigFiles, OwnFileOnlyForClaudeWithServers) {
  const Json shared = Json::parse(R"({"mcpServers": {"aruv-browser": {"args": ["mcp"], "command": "/bin/aruv"}}})");
  const std::vector<McpServerDefinition> none;
  // In these cases the shared mcp.json is used, holding our server alone. Codex gets that file
  // even with servers selected, and turn.file stays unset because there is nothing to remove
  // afterwards.
  struct Case {
    const char* agent;
    bool with_servers;
  } shared_cases[] = {{"claude", false}, {"codex", true}, {"codex", false}};
  for (const auto& c : shared_cases) {
    ChatTurn turn(std::nullopt);
    auto path = write_turn_files(*find_adapter(c.agent), folder_.string(), "chat", "/bin/aruv",
                                 c.with_servers ? library_.servers : none, turn);
    ASSERT_TRUE(path.ok()) << c.with_servers;
    EXPECT_EQ(fs::path(*path).filename(), "mcp.json") << c.with_servers;
    EXPECT_EQ(read(*path), shared) << c.with_servers;
    EXPECT_FALSE(turn.file) << c.with_servers;
  }

  ChatTurn turn(std::string("t1"));
  auto path = write_turn_files(*find_adapter("claude"), folder_.string(), "chat", "/bin/aruv", library_.servers, turn);
  ASSERT_TRUE(path.ok());
  const std::string name = fs::path(*path).filename().string();
  // "mcp-turn-.json" has 14 characters and the part that tells turns apart has 64, so the name is
  // 78 long.
  ASSERT_EQ(name.size(), std::string("mcp-turn-.json").size() + 64) << name;
  EXPECT_EQ(name.substr(0, 9), "mcp-turn-");
  // The turn remembers the path; remove_turn_file is given nothing but the turn.
  EXPECT_EQ(turn.file, *path);
  EXPECT_EQ(read(*path), Json::parse(R"({"mcpServers": {"aruv-browser": {"args": ["mcp"], "command": "/bin/aruv"},
                                                         "local": {"command": "npx"}}})"));
  // '-' sorts before '.', so the turn's file comes ahead of mcp.json.
  EXPECT_EQ(files(), (std::vector<std::string>{name, "mcp.json"}));
  remove_turn_file(turn);
  EXPECT_EQ(files(), std::vector<std::string>{"mcp.json"});

  // A second turn's file has a name of its own.
  ChatTurn other(std::string("t2"));
  auto second = write_turn_files(*find_adapter("claude"), folder_.string(), "chat", "/bin/aruv", library_.servers, other);
  ASSERT_TRUE(second.ok());
  EXPECT_NE(*second, *path);
}

TEST_F(TurnConfigFiles, StoppedTurnWritesNothing) {
  ChatTurn turn(std::nullopt);
  // Set before the call, so the stop must be noticed before anything is written, the shared
  // mcp.json included.
  turn.stop_requested = true;
  auto path = write_turn_files(*find_adapter("claude"), folder_.string(), "chat", "/bin/aruv", library_.servers, turn);
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error().message, "Stopped.");
  EXPECT_FALSE(turn.file);
  EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace aruv
