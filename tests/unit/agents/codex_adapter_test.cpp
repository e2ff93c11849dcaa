// Codex CLI's adapter: its home folder, the model cache, and the exact command line of a turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "agents/adapter_registry.h"
#include "agents/codex_adapter.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/program_files.h"
#include "supervise/process_pool.h"
#include "support/env_scope.h"
#include "support/scratch_dir.h"

namespace aruv {
namespace {

using Args = std::vector<std::string>;

// Builds a fake environment with three kinds of answer. A name not in the map gives an empty
// optional, a stored value gives itself, and a value that is exactly the byte 0xFF gives an error.
// The map is moved into the lambda, so the lookup owns its values and can outlive the call.
EnvLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const std::string& name) -> Result<std::optional<std::string>> {
    auto it = values.find(name);
    if (it == values.end()) return std::optional<std::string>();
    if (it->second == "\xFF") return make_error("environment variable was not valid unicode");
    return std::optional<std::string>(it->second);
  };
}

TEST(CodexAdapter, IsListedWithItsIdentity) {
  const AgentAdapter* adapter = find_adapter("codex");
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->label(), "Codex CLI");
  EXPECT_EQ(adapter->program(), "codex");
  EXPECT_TRUE(adapter->commands().empty());
  EXPECT_FALSE(adapter->workspace_only());
  ProcessPool pool;
  // Both names must come back as given. The test prepares no model cache, so a lookup in one would
  // make this result depend on the machine.
  ResolvedModel resolved = adapter->resolve_model("gpt-5.1", std::string_view("xhigh"), pool);
  EXPECT_EQ(resolved.model, "gpt-5.1");
  EXPECT_EQ(resolved.effort, "xhigh");
}

TEST(CodexHome, VariablesInOrder) {
  const bool windows = platform::native_search_rule() == platform::SearchRule::Windows;
  const std::string home_codex = platform::join_path("/home/u", ".codex");
  const std::string profile_codex = platform::join_path("C:\\Users\\u", ".codex");
  // One row: the variables that are set, and the home expected from them. A nullopt means that no
  // variable leads to a home.
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> home;
  } cases[] = {
      {{{"CODEX_HOME", "/c"}, {"USERPROFILE", "C:\\Users\\u"}, {"HOME", "/home/u"}}, "/c"},
      // USERPROFILE is Windows': the Linux port takes HOME, as the library does.
      {{{"CODEX_HOME", ""}, {"USERPROFILE", "C:\\Users\\u"}, {"HOME", "/home/u"}}, windows ? profile_codex : home_codex},
      {{{"CODEX_HOME", ""}, {"HOME", "/home/u"}}, home_codex},
      {{{"USERPROFILE", ""}, {"HOME", "/home/u"}}, windows ? platform::join_path("", ".codex") : home_codex},
      {{{"USERPROFILE", "/profile"}}, windows ? std::optional<std::string>(platform::join_path("/profile", ".codex")) : std::nullopt},
      {{{"CODEX_HOME", ""}}, std::nullopt},
      {{}, std::nullopt},
  };
  // An empty CODEX_HOME counts as unset, so the search goes on. An empty USERPROFILE on Windows
  // does not: it ends the search before HOME and gives ".codex" joined to nothing. CODEX_HOME is
  // used as it stands, while the other two get ".codex" appended.
  for (const auto& c : cases) EXPECT_EQ(codex_home(environment(c.env)), c.home);
}

TEST(CodexModels, OnlyListedModelsWithTheirEfforts) {
  auto models = parse_codex_models(R"({"models":[
    {"slug":"gpt-5","visibility":"list","supported_reasoning_levels":[{"effort":"low"},"high",3,{"effort":7}]},
    {"slug":"hidden","visibility":"hide","default_reasoning_level":"low"},
    {"slug":"no-visibility"},
    {"visibility":"list","default_reasoning_level":"low"},
    {"slug":5,"visibility":"list"},
    {"slug":"mini","visibility":"list","supported_reasoning_levels":"low","default_reasoning_level":"ultra"},
    {"slug":"gpt-5","visibility":"list","default_reasoning_level":"medium"}
  ]})");
  // Of the seven entries the first, sixth and seventh remain. The others fall out for a "hide"
  // visibility, no visibility, no slug, and a slug that is a number.
  ASSERT_EQ(models.size(), 3u);
  EXPECT_EQ(models[0].id, "gpt-5");
  // A level may be an object with an "effort" text or a bare string. The number 3 and the object
  // whose effort is 7 are skipped without losing the model.
  EXPECT_EQ(models[0].efforts, (std::vector<std::string>{"low", "high"}));
  EXPECT_EQ(models[0].default_effort, std::nullopt);
  EXPECT_EQ(models[1].id, "mini");
  // The levels are the string "low" here, not an array. That leaves the efforts empty but keeps
  // the model.
  EXPECT_TRUE(models[1].efforts.empty());
  EXPECT_EQ(models[1].default_effort, "ultra");  // not checked against the efforts
  EXPECT_EQ(models[2].id, "gpt-5");              // neither sorted nor de-duplicated
  EXPECT_EQ(models[2].default_effort, "medium");
  // Text of the wrong shape gives an empty list, not an error, so a caller cannot tell a broken
  // cache from one that lists nothing.
  for (const char* text : {"", "not json", "[]", R"({"models":{}})", R"({"models":"x"})"})
    EXPECT_TRUE(parse_codex_models(text).empty()) << text;
}

// The adapter reads the cache afresh on every call, from the home that CODEX_HOME names.
TEST(CodexModels, ReadFromTheCodexHomeOnEveryCall) {
  test_support::ScratchDir dir("aruv-codex-home");
  EnvScope env;
  // Points the adapter at the scratch directory, so a real Codex home on this machine has no say
  // in the result.
  env.set("CODEX_HOME", dir.dir().string());
  const CodexAdapter adapter;
  ProcessPool pool;
  EXPECT_TRUE(adapter.models(pool).empty());  // no cache yet
  const std::string cache = dir.path("models_cache.json");
  ASSERT_TRUE(platform::write_file_atomic(cache, R"({"models":[{"slug":"gpt-5","visibility":"list"}]})",
                                          platform::FileMode::Private).ok());
  auto models = adapter.models(pool);
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].id, "gpt-5");
  // The same adapter object has just returned gpt-5. If it kept that list, or fell back to it when
  // parsing fails, the next check would still see one model.
  ASSERT_TRUE(platform::write_file_atomic(cache, "{not json", platform::FileMode::Private).ok());
  EXPECT_TRUE(adapter.models(pool).empty());
}

// A fresh Codex home has no model cache yet: the panel is told how to get one, and the next
// request, once Codex has run, lists the models without the note.
TEST(CodexModels, AFreshHomeSaysHowToGetTheList) {
  test_support::ScratchDir dir("aruv-codex-fresh");
  EnvScope env;
  env.set("CODEX_HOME", dir.dir().string());
  const CodexAdapter adapter;
  ProcessPool pool;
  const Json fresh = agent_capability(adapter, true, pool);
  // The key stays present as an empty array, even when there is nothing to list.
  EXPECT_EQ(fresh["models"], Json::array());
  EXPECT_EQ(fresh["modelsNote"], "Codex has not listed its models yet. Run Codex once in a terminal, then reopen this panel.");
  // Not installed: the panel says that instead.
  EXPECT_FALSE(agent_capability(adapter, false, pool).contains("modelsNote"));
  ASSERT_TRUE(platform::write_file_atomic(dir.path("models_cache.json"), R"({"models":[{"slug":"gpt-5","visibility":"list"}]})",
                                          platform::FileMode::Private).ok());
  const Json listed = agent_capability(adapter, true, pool);
  // The cache entry names no levels and no default. They still appear, as an empty array and a
  // null, so a reader of this JSON finds the same keys for such a model.
  EXPECT_EQ(listed["models"], Json::parse(R"([{"id":"gpt-5","efforts":[],"effort":null}])"));
  EXPECT_FALSE(listed.contains("modelsNote"));
}

// The optional parts of a launch; an empty initializer leaves them all unset. Tests fill it by
// position, so reordering the fields would silently swap values of the same type. The views own no
// text, so what they point to must outlive the call to command_of.
struct LaunchFields {
  std::optional<std::string_view> effort;
  std::optional<std::string_view> session;
  std::optional<std::string_view> workspace;
  std::optional<std::string_view> turn;
};

const std::vector<std::string> kTools = {"list_tabs", "click"};

AgentCommand command_of(const LaunchFields& fields, const McpPlan& plan, std::map<std::string, std::string> env = {},
                        std::string_view prompt = "Be brief.") {
  // The config path and the compact flag are set here but appear in neither of the full argument
  // lists expected below. The exact comparisons would fail if either began to reach the command
  // line.
  const AgentLaunch launch{.chat_id = "chat-1", .model = "gpt-5", .executable_path = "/opt/aruv/aruv-browser",
                           .mcp_config = "/ignored/mcp.json", .system_prompt = prompt, .browser_tools = kTools,
                           .mcp_plan = plan, .effort = fields.effort, .resume_session = fields.session,
                           .workspace = fields.workspace, .turn_id = fields.turn, .compact = true};
  return codex_command("/usr/bin/codex", launch, environment(std::move(env)));
}

TEST(CodexCommand, NewTurnWithoutWorkspaceOrEffort) {
  const McpPlan plan;
  AgentCommand command = command_of({}, plan);
  EXPECT_EQ(command.program, "/usr/bin/codex");
  // The whole vector is compared, so order counts as well as content. Without a workspace the
  // sandbox is read-only and the shell tool is switched off. The closing "-" makes codex exec read
  // its prompt from standard input.
  EXPECT_EQ(command.args, (Args{
      "exec", "--json", "--skip-git-repo-check", "--ignore-user-config", "-m", "gpt-5",
      "-c", R"(developer_instructions="Be brief.")",
      "-c", R"(mcp_servers.aruv-browser.command="/opt/aruv/aruv-browser")",
      "-c", R"(mcp_servers.aruv-browser.args=["mcp"])",
      "-c", R"(mcp_servers.aruv-browser.env={ARUV_BROWSER_CHAT="chat-1"})",
      "-c", R"(mcp_servers.aruv-browser.enabled_tools=["list_tabs","click"])",
      "-c", R"(mcp_servers.aruv-browser.default_tools_approval_mode="approve")",
      "-c", "mcp_servers.aruv-browser.required=true",
      "-c", R"(sandbox_mode="read-only")",
      "-c", "features.shell_tool=false",
      "-"}));
  EXPECT_TRUE(command.environment.empty());
}

TEST(CodexCommand, ResumedTurnWithWorkspaceEffortServersAndEnvironment) {
  // The plan's settings are key and value pairs whose values are already written as TOML, quotes
  // included. They are copied behind "-c" unchanged, so quoting them again would break them.
  const McpPlan plan{{}, {{"mcp_servers.s.command", R"("x")"}, {"mcp_servers.s.cwd", R"("/w")"}},
                     {{"ARUV_MCP_SECRET_0_0", "v0"}, {"API_KEY", "k"}}};
  AgentCommand command = command_of({"high", "sess-9", "/proj", "turn-3"}, plan,
                                    {{"ARUV_BROWSER_TOKEN", ""}, {"ARUV_BROWSER_PORT", "4100"}, {"XDG_DATA_HOME", "/d"},
                                     {"LOCALAPPDATA", "/l \"x\""}});
  // "--cd" belongs to exec and so comes before the resume subcommand, while the session id follows
  // the options. With a workspace the sandbox and approval settings change and the shell_tool
  // switch is gone. The empty token still counts as present and is listed by name in env_vars. The
  // quotes in LOCALAPPDATA are escaped inside the env table.
  EXPECT_EQ(command.args, (Args{
      "exec", "--cd", "/proj", "resume", "--json", "--skip-git-repo-check", "--ignore-user-config", "-m", "gpt-5",
      "-c", R"(developer_instructions="Be brief.")",
      "-c", R"(mcp_servers.aruv-browser.command="/opt/aruv/aruv-browser")",
      "-c", R"(mcp_servers.aruv-browser.args=["mcp"])",
      "-c", R"(mcp_servers.aruv-browser.env={ARUV_BROWSER_CHAT="chat-1",ARUV_BROWSER_TURN="turn-3",ARUV_BROWSER_PORT="4100",LOCALAPPDATA="/l \"x\"",XDG_DATA_HOME="/d"})",
      "-c", R"(mcp_servers.aruv-browser.enabled_tools=["list_tabs","click"])",
      "-c", R"(mcp_servers.aruv-browser.default_tools_approval_mode="approve")",
      "-c", "mcp_servers.aruv-browser.required=true",
      "-c", R"(mcp_servers.aruv-browser.env_vars=["ARUV_BROWSER_TOKEN"])",
      "-c", R"(mcp_servers.s.command="x")",
      "-c", R"(mcp_servers.s.cwd="/w")",
      "-c", R"(sandbox_mode="danger-full-access")",
      "-c", R"(approval_policy="never")",
      "-c", R"(model_reasoning_effort="high")",
      "sess-9", "-"}));
  // The plan's own variables travel in the environment of the new process, in plan order. No
  // expected argument carries them.
  EXPECT_EQ(command.environment, (std::vector<EnvChange>{{"ARUV_MCP_SECRET_0_0", "v0"}, {"API_KEY", "k"}}));
}

TEST(CodexCommand, TokenOnlyNamedAndInvalidValuesLeftOut) {
  const McpPlan plan;
  // A token that is not valid Unicode is still present: Codex passes it on by name.
  AgentCommand command = command_of({}, plan, {{"ARUV_BROWSER_TOKEN", "\xFF"}, {"ARUV_BROWSER_PORT", "\xFF"}});
  EXPECT_NE(std::find(command.args.begin(), command.args.end(), R"(mcp_servers.aruv-browser.env_vars=["ARUV_BROWSER_TOKEN"])"),
            command.args.end());
  // The unreadable port is dropped from the table and the command is still built. The closing
  // brace right after the chat id proves that nothing else was added.
  EXPECT_NE(std::find(command.args.begin(), command.args.end(), R"(mcp_servers.aruv-browser.env={ARUV_BROWSER_CHAT="chat-1"})"),
            command.args.end());
  AgentCommand with_token = command_of({}, plan, {{"ARUV_BROWSER_TOKEN", "tok-secret-123456"}});
  // Searches inside each argument, because the value could be embedded in a longer setting and an
  // equality check would miss it.
  for (const auto& arg : with_token.args) EXPECT_EQ(arg.find("tok-secret-123456"), std::string::npos) << arg;
}

TEST(CodexCommand, TextsInJsonForm) {
  const McpPlan plan;
  AgentCommand command = command_of({}, plan, {}, "Say \"hi\"\\\n\tnow \xC3\xA9 \x01");
  EXPECT_EQ(command.args[7], "developer_instructions=\"Say \\\"hi\\\"\\\\\\n\\tnow \xC3\xA9 \\u0001\"");
}

}  // namespace
}  // namespace aruv
