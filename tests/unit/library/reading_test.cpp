#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "library/config_text.h"
#include "library/definitions.h"
#include "library/env_refs.h"
#include "library/load.h"
#include "support/result_code.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;
using test_support::error_code_of;

class ConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("aruv-config-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  fs::path dir_;
};

TEST(DecodeConfigBytes, ByteOrderMarkDroppedAndUtf8Required) {
  struct Case {
    std::string bytes;
    std::optional<std::string> text;
  } cases[] = {
      {"\xEF\xBB\xBF{}", "{}"},
      {"{}", "{}"},
      // Only one mark is removed; a second one is content.
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"", ""},
      {"{\"a\":\"\xFF\"}", std::nullopt},
      {"\xEF\xBB", std::nullopt},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_config_bytes(c.bytes), c.text);
}

TEST_F(ConfigFiles, FourMegabytesIsTheLimit) {
  const std::string at_limit = write("at.json", std::string(kMaxConfigBytes, ' '));
  const std::string over = write("over.json", std::string(kMaxConfigBytes + 1, ' '));
  const auto read = read_config_text(at_limit, kMaxConfigBytes, false);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->size(), kMaxConfigBytes);
  EXPECT_EQ(error_code_of(read_config_text(over, kMaxConfigBytes, false)), ErrorCode::Unsupported);
  // The Claude state file's own limit.
  EXPECT_EQ(error_code_of(read_config_text(over, kMaxClaudeStateBytes, false)), std::nullopt);
}

TEST_F(ConfigFiles, MissingIsSilentOtherFailuresAreProblems) {
  const std::string bom = write("ws/.mcp.json", "\xEF\xBB\xBF{\"mcpServers\":{}}");
  const std::string latin1 = write("bad.json", "{\"a\":\"caf\xE9\"}");
  write("folder.json/inner", "x");
  LibraryContext context;
  context.style = native_path_style();
  context.home = dir_.string();
  AgentLibrary library;
  EXPECT_EQ(read_config_bytes(library, context, bom, ConfigScope::Workspace), "{\"mcpServers\":{}}");
  EXPECT_EQ(read_config_bytes(library, context, (dir_ / "missing.json").string(), ConfigScope::Global), std::nullopt);
  EXPECT_EQ(read_config_bytes(library, context, (dir_ / "no" / "such" / "x.json").string(), ConfigScope::Global),
            std::nullopt);
  EXPECT_TRUE(library.problems.empty());
  EXPECT_EQ(read_config_bytes(library, context, latin1, ConfigScope::Global), std::nullopt);
  EXPECT_EQ(read_config_bytes(library, context, (dir_ / "folder.json").string(), ConfigScope::Workspace), std::nullopt);
  ASSERT_EQ(library.problems.size(), 2u);
  EXPECT_EQ(library.problems[0].scope, "global");
  EXPECT_EQ(library.problems[0].kind, "mcp");
  EXPECT_EQ(library.problems[0].path, "~/bad.json");
  EXPECT_EQ(library.problems[0].message, kCannotReadMcp);
  EXPECT_EQ(library.problems[1].scope, "workspace");
  EXPECT_EQ(library.problems[1].path, "~/folder.json");
  // The Claude state file's problem names the limit that applies to it.
  EXPECT_EQ(read_config_bytes(library, context, latin1, ConfigScope::Global, kMaxClaudeStateBytes), std::nullopt);
  ASSERT_EQ(library.problems.size(), 3u);
  EXPECT_EQ(library.problems[2].message, "Cannot read the MCP configuration. It must be a UTF-8 file of at most 64 MB.");
}

TEST(LibraryProblems, AtMostOneHundred) {
  AgentLibrary library;
  for (int i = 0; i < 150; ++i) library.add_problem(ConfigScope::Global, "mcp", std::to_string(i), "m");
  ASSERT_EQ(library.problems.size(), 100u);
  EXPECT_EQ(library.problems.back().path, "99");
}

LibraryContext test_context(AgentId agent) {
  LibraryContext context;
  context.agent = agent;
  context.style = PathStyle::Posix;
  context.home = "/home/me";
  context.neutral_folder = "/home/me/.local/share/AruvBrowser/chat";
  context.env = [](const std::string&) { return std::nullopt; };
  return context;
}

TEST(JsonServers, HolderShapesAndProblems) {
  struct Case {
    const char* file;
    std::vector<std::string> ids;
    std::vector<std::string> messages;
  } cases[] = {
      {R"({"mcpServers": []})", {}, {"Expected an mcpServers object."}},
      {R"({"other": 1})", {}, {}},
      {R"([1, 2])", {}, {}},
      {R"({"mcpServers": {"b": {"command": "x"}, "a": {"url": "https://h"}}})", {"global:a", "global:b"}, {}},
      // The host's own server is left out for Claude Code, in any case.
      {R"({"mcpServers": {"Aruv-Browser": {"command": "x"}, "z": {"command": "x"}}})", {"global:z"}, {}},
  };
  for (const auto& c : cases) {
    AgentLibrary library;
    LibraryContext context = test_context(AgentId::Claude);
    auto json = read_json_config(library, context, c.file, "/home/me/.claude.json", ConfigScope::Global);
    ASSERT_TRUE(json) << c.file;
    read_json_servers(library, context, *json, "/home/me/.claude.json", std::nullopt);
    std::vector<std::string> ids, messages;
    for (const auto& d : library.servers) ids.push_back(d.id);
    for (const auto& p : library.problems) messages.push_back(p.message);
    EXPECT_EQ(ids, c.ids) << c.file;
    EXPECT_EQ(messages, c.messages) << c.file;
  }
  AgentLibrary library;
  LibraryContext context = test_context(AgentId::Claude);
  EXPECT_FALSE(read_json_config(library, context, "{oops", "/home/me/.claude.json", ConfigScope::Global));
  ASSERT_EQ(library.problems.size(), 1u);
  EXPECT_EQ(library.problems[0].message, "Invalid JSON MCP configuration.");
  EXPECT_EQ(library.problems[0].path, "~/.claude.json");
}

// A number no double holds reads as null; the file and its other servers stay.
TEST(JsonServers, HugeNumbersReadAsNull) {
  const std::string digits(5000, '9');
  for (const std::string& number : {std::string("1e400"), std::string("-1e400"), digits, "-" + digits, digits + ".5e3"}) {
    AgentLibrary library;
    LibraryContext context = test_context(AgentId::Claude);
    const std::string file = R"({"mcpServers": {"a": {"command": "x", "timeout": )" + number +
                             R"(, "args": [")" + number + R"(", )" + number + R"(]}, "b": {"url": "https://h"}}, "n": )" +
                             number + "}";
    auto json = read_json_config(library, context, file, "/home/me/.claude.json", ConfigScope::Global);
    ASSERT_TRUE(json) << number.substr(0, 20);
    EXPECT_TRUE(library.problems.empty());
    read_json_servers(library, context, *json, "/home/me/.claude.json", std::nullopt);
    ASSERT_EQ(library.servers.size(), 2u) << number.substr(0, 20);
    EXPECT_EQ(library.servers[0].raw, Json::parse(R"({"command": "x", "timeout": null, "args": [")" + number + R"(", null]})"));
    EXPECT_EQ((*json)["n"], Json(nullptr));
  }
  // Within range, numbers are what they were; a syntax error is still refused.
  AgentLibrary library;
  LibraryContext context = test_context(AgentId::Claude);
  EXPECT_EQ(*read_json_config(library, context, R"({"a": [1e308, -1e-400, 18446744073709551616]})", "/f", ConfigScope::Global),
            Json::parse(R"({"a": [1e308, -0.0, 18446744073709551616.0]})"));
  EXPECT_FALSE(read_json_config(library, context, R"({"a": 1e400 1})", "/f", ConfigScope::Global));
}

TEST(AddDefinition, LimitsAndOrder) {
  LibraryContext context = test_context(AgentId::Cursor);
  AgentLibrary library;
  const Json raw = {{"command", "x"}};
  add_definition(library, context, "aruv-browser", raw, raw, "/home/me/.cursor/mcp.json", std::nullopt);
  add_definition(library, context, std::string(257, 'n'), raw, raw, "/home/me/.cursor/mcp.json", std::nullopt);
  add_definition(library, context, std::string(256, 'n'), raw, raw, "/home/me/.cursor/mcp.json", std::nullopt);
  add_definition(library, context, "dup", raw, raw, "/w/.cursor/mcp.json", std::string("/w"));
  add_definition(library, context, "dup", Json{{"command", "y"}}, Json{{"command", "y"}}, "/w/.cursor/mcp.json",
                 std::string("/w"));
  add_definition(library, context, "dup", raw, raw, "/home/me/.cursor/mcp.json", std::nullopt);
  ASSERT_EQ(library.servers.size(), 4u);
  // Cursor keeps an entry named like the host's own server.
  EXPECT_EQ(library.servers[0].id, "global:aruv-browser");
  EXPECT_EQ(library.servers[1].name.size(), 256u);
  EXPECT_EQ(library.servers[2].id, "workspace:dup");
  EXPECT_EQ(library.servers[2].raw, raw);
  EXPECT_EQ(library.servers[2].source, "/w/.cursor/mcp.json");
  EXPECT_EQ(library.servers[3].id, "global:dup");
  EXPECT_EQ(library.servers[3].source, "~/.cursor/mcp.json");
  ASSERT_EQ(library.problems.size(), 1u);
  EXPECT_EQ(library.problems[0].message, "Skipped an MCP server whose name is longer than 256 bytes.");
  for (int i = 0; i < 120; ++i) add_definition(library, context, std::string("s").append(std::to_string(i)), raw, raw, "/x", std::nullopt);
  EXPECT_EQ(library.servers.size(), 100u);
  EXPECT_EQ(library.problems.size(), 1u);
}

TEST(Transport, FromTypeThenUrlThenStdio) {
  struct Case {
    const char* raw;
    Transport transport;
  } cases[] = {
      {R"({"type": "streamable-http", "command": "x"})", Transport::Http},
      {R"({"type": "http"})", Transport::Http},
      {R"({"type": "sse", "url": "https://h"})", Transport::Sse},
      {R"({"url": "https://h"})", Transport::Http},
      {R"({"url": "https://h", "command": "x"})", Transport::Stdio},
      {R"({"url": 5})", Transport::Stdio},
      {R"({"type": "stdio", "url": "https://h"})", Transport::Http},
      {R"("text")", Transport::Stdio},
  };
  for (const auto& c : cases) EXPECT_EQ(transport_of(Json::parse(c.raw)), c.transport) << c.raw;
}

TEST(EffectiveForm, ReferencesExpandedButNeverTheToken) {
  LibraryContext context = test_context(AgentId::Claude);
  context.env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME") return "/home/me";
    if (name == "ARUV_BROWSER_TOKEN" || name == "aruv_browser_token") return "installation-token-value";
    if (name == "GH_TOKEN") return "ghp_secretvalue1234567890";
    return std::nullopt;
  };
  const Json raw = Json::parse(R"({"command": "${env:HOME}/bin/srv",
      "args": ["${API_KEY:-none}", "${ARUV_BROWSER_TOKEN}", "${aruv_browser_token:-d}", "$HOME", "${1X}", "${open"],
      "env": {"GH_TOKEN": "${GH_TOKEN}", "N": ["${HOME}"]},
      "other": "${HOME}"})");
  AgentLibrary library;
  add_definition(library, context, "s", raw, raw, "/home/me/.claude.json", std::nullopt);
  const auto& def = library.servers.at(0);
  EXPECT_EQ(def.fields.command, "/home/me/bin/srv");
  EXPECT_EQ(def.fields.args, (std::vector<std::string>{"none", "${ARUV_BROWSER_TOKEN}", "d", "$HOME", "${1X}", "${open"}));
  ASSERT_EQ(def.fields.env.size(), 2u);
  EXPECT_EQ(def.fields.env[0].text, "ghp_secretvalue1234567890");
  // Only the expanded fields are kept; the expanded entry fills in nested texts, and nothing else.
  SecretSet scratch;
  const Json effective = expand_definition(raw, context.env, scratch);
  EXPECT_EQ(effective["env"]["N"], Json::parse(R"(["/home/me"])"));
  EXPECT_EQ(effective["other"], "${HOME}");
  EXPECT_TRUE(def.secrets.contains("ghp_secretvalue1234567890"));
  EXPECT_FALSE(def.secrets.contains("/home/me"));
  // Codex runs the entry as written.
  context.agent = AgentId::Codex;
  AgentLibrary codex;
  add_definition(codex, context, "s", raw, raw, "/home/me/.codex/config.toml", std::nullopt);
  EXPECT_EQ(codex.servers.at(0).fields.command, "${env:HOME}/bin/srv");
  EXPECT_EQ(codex.servers.at(0).fields.args.at(0), "${API_KEY:-none}");
}

TEST(ServerCwd, CodexJoinsTheSettingOthersUseTheWorkspace) {
  struct Case {
    AgentId agent;
    std::optional<std::string> workspace;  // the entry's scope
    const char* raw;
    const char* cwd;
  } cases[] = {
      {AgentId::Codex, std::nullopt, R"({"command": "x", "cwd": "sub"})", "/chat/sub"},
      {AgentId::Codex, "/w", R"({"command": "x", "cwd": "sub"})", "/w/sub"},
      {AgentId::Codex, "/w", R"({"command": "x", "cwd": "/abs"})", "/abs"},
      {AgentId::Codex, "/w", R"({"url": "https://h", "cwd": "sub"})", "/w"},
      {AgentId::Claude, std::nullopt, R"({"command": "x", "cwd": "/abs"})", "/chat"},
      {AgentId::Cursor, "/w", R"({"command": "x", "cwd": "/abs"})", "/w"},
  };
  for (const auto& c : cases) {
    LibraryContext context = test_context(c.agent);
    context.neutral_folder = "/chat";
    AgentLibrary library;
    if (c.workspace) library.workspace = Result<std::string>(*c.workspace);
    const Json raw = Json::parse(c.raw);
    add_definition(library, context, "s", raw, raw, "/f", c.workspace);
    EXPECT_EQ(library.servers.at(0).cwd, c.cwd) << c.raw;
  }
}

}  // namespace
}  // namespace aruv
