/*
 * Pins what the Claude adapter reports and the exact command lines it builds. The tests start no
 * agent turn: they compare identity, capability JSON, tool lists and arguments with written-out
 * values, so a change in order or spelling fails too. One constant adapter object is shared, while
 * each test that needs a process pool makes its own. The registry test also depends on this
 * adapter being listed first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/adapter_registry.h"
#include "agents/claude_adapter.h"
#include "supervise/process_pool.h"
#include "tools/catalogue.h"

namespace aruv {
namespace {

using Args = std::vector<std::string>;

const ClaudeAdapter kClaude;

// Both the names and their order come from the tool catalogue: the tests expect tool_names() to
// join to exactly this text, so a tool added, renamed or moved there must be changed here.
const char* const kAllBrowserTools =
    "mcp__aruv-browser__open_tab,mcp__aruv-browser__list_tabs,mcp__aruv-browser__snapshot,"
    "mcp__aruv-browser__click,mcp__aruv-browser__hover,mcp__aruv-browser__fill,mcp__aruv-browser__select_option,"
    "mcp__aruv-browser__press_key,mcp__aruv-browser__scroll,mcp__aruv-browser__upload_file,"
    "mcp__aruv-browser__screenshot,mcp__aruv-browser__navigate,mcp__aruv-browser__close_tab";

TEST(ClaudeAdapter, Identity) {
  EXPECT_EQ(kClaude.id(), "claude");
  EXPECT_EQ(kClaude.label(), "Claude Code CLI");
  EXPECT_EQ(kClaude.program(), "claude");
  EXPECT_EQ(kClaude.commands(), Args{"compact"});
  EXPECT_FALSE(kClaude.workspace_only());
  ProcessPool pool;
  // The given model and effort come back as they are, and a missing effort stays missing instead
  // of getting a default.
  ResolvedModel resolved = kClaude.resolve_model("opus", "xhigh", pool);
  EXPECT_EQ(resolved.model, "opus");
  EXPECT_EQ(resolved.effort, "xhigh");
  resolved = kClaude.resolve_model("fable", std::nullopt, pool);
  EXPECT_EQ(resolved.model, "fable");
  EXPECT_FALSE(resolved.effort.has_value());
}

TEST(ClaudeAdapter, CapabilityListsTheFixedModels) {
  const Json efforts = Json::array({"low", "medium", "high", "xhigh", "max"});
  Json expected = {
      {"name", "claude"},
      {"label", "Claude Code CLI"},
      {"models", Json::array({{{"id", "haiku"}, {"efforts", efforts}, {"effort", nullptr}},
                              {{"id", "sonnet"}, {"efforts", efforts}, {"effort", nullptr}},
                              {{"id", "opus"}, {"efforts", efforts}, {"effort", nullptr}},
                              {{"id", "fable"}, {"efforts", efforts}, {"effort", nullptr}}})},
      {"available", true},
      {"commands", Json::array({"compact"})},
  };
  ProcessPool pool;
  // Availability is the caller's flag passed through; the rest of the object stays the same when
  // it is false.
  EXPECT_EQ(agent_capability(kClaude, true, pool), expected);
  expected["available"] = false;
  EXPECT_EQ(agent_capability(kClaude, false, pool), expected);
  // As the extension reads it: keys in byte order, no "workspaceOnly".
  EXPECT_EQ(dump_json(agent_capability(kClaude, false, pool)),
            R"({"available":false,"commands":["compact"],"label":"Claude Code CLI","models":[)"
            R"({"effort":null,"efforts":["low","medium","high","xhigh","max"],"id":"haiku"},)"
            R"({"effort":null,"efforts":["low","medium","high","xhigh","max"],"id":"sonnet"},)"
            R"({"effort":null,"efforts":["low","medium","high","xhigh","max"],"id":"opus"},)"
            R"({"effort":null,"efforts":["low","medium","high","xhigh","max"],"id":"fable"}],"name":"claude"})");
}

TEST(AdapterRegistry, FindsByExactId) {
  // Compares pointers, so the registry must hand out the listed object itself, and Claude must
  // stay at index 0. The near misses differ in case, a trailing space or a suffix, or are empty.
  EXPECT_EQ(find_adapter("claude"), listed_adapters()[0]);
  EXPECT_EQ(find_adapter("claude")->id(), "claude");
  for (const char* id : {"Claude", "CLAUDE", "claude ", "", "claude-code"}) EXPECT_EQ(find_adapter(id), nullptr) << id;
  // A refusing pool: no Cursor CLI runs here, whatever is on PATH.
  ProcessPool pool;
  pool.shutdown();
  Json capabilities = agent_capabilities(pool);
  // A pool that refuses work must not drop adapters from the list. For Claude just the type of the
  // flag is checked, not its value.
  ASSERT_EQ(capabilities.size(), listed_adapters().size());
  EXPECT_EQ(capabilities[0]["name"], "claude");
  EXPECT_TRUE(capabilities[0]["available"].is_boolean());
}

// Browser tools come first under the browser server's prefix, then one mcp__NAME entry per other
// server, which names the server as a whole. An empty part leaves no stray comma: no tools and one
// server gives mcp__github alone, and nothing at all gives an empty string.
TEST(ClaudeAdapter, AllowedToolsNameBrowserToolsThenWholeServers) {
  EXPECT_EQ(claude_allowed_tools(tool_names(), {}), kAllBrowserTools);
  std::vector<std::string> two = {"open_tab", "click"};
  EXPECT_EQ(claude_allowed_tools(two, {"github", "my-db"}), "mcp__aruv-browser__open_tab,mcp__aruv-browser__click,mcp__github,mcp__my-db");
  EXPECT_EQ(claude_allowed_tools({}, {"github"}), "mcp__github");
  EXPECT_EQ(claude_allowed_tools({}, {}), "");
}

// One launch and its complete expected argument list, in order. An empty session means a new one,
// without --resume, and an empty effort leaves out --effort.
struct CommandCase {
  const char* what;
  std::optional<std::string_view> workspace;
  bool compact;
  std::optional<std::string_view> effort;
  std::optional<std::string_view> session;
  Args expected;
};

// With a workspace the turn gets the built-in tools and a permission mode; without one --tools
// gets an empty value. Compaction also gets no tools and leaves out the MCP config, allowed tools
// and system prompt, though the launch carries them. Effort comes before the resumed session in
// each case that has both.
TEST(ClaudeAdapter, CommandLinesOfTheThreeTurnKinds) {
  const std::vector<std::string> browser_tools = tool_names();
  const McpPlan plan{{"github"}, {}, {}};
  // The plan's one server ends the allowed list, after the browser tools.
  const std::string allowed = std::string(kAllBrowserTools) + ",mcp__github";
  const CommandCase cases[] = {
      {"workspace, new session",
       "/home/u/project", false, std::nullopt, std::nullopt,
       {"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages", "--model", "sonnet",
        "--strict-mcp-config", "--tools", "Bash,PowerShell,Read,Edit,Write,Glob,Grep", "--permission-mode",
        "bypassPermissions", "--setting-sources", "", "--no-chrome", "--mcp-config", "/chat/mcp-turn-1.json",
        "--allowedTools", allowed, "--append-system-prompt", "Be brief."}},
      {"workspace, resumed, with effort",
       "/home/u/project", false, "high", "sess-1",
       {"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages", "--model", "sonnet",
        "--strict-mcp-config", "--tools", "Bash,PowerShell,Read,Edit,Write,Glob,Grep", "--permission-mode",
        "bypassPermissions", "--setting-sources", "", "--no-chrome", "--mcp-config", "/chat/mcp-turn-1.json",
        "--allowedTools", allowed, "--append-system-prompt", "Be brief.", "--effort", "high", "--resume", "sess-1"}},
      {"no workspace, new session",
       std::nullopt, false, std::nullopt, std::nullopt,
       {"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages", "--model", "sonnet",
        "--strict-mcp-config", "--tools", "", "--mcp-config", "/chat/mcp-turn-1.json", "--allowedTools", allowed,
        "--append-system-prompt", "Be brief."}},
      {"no workspace, resumed, with effort",
       std::nullopt, false, "max", "sess-2",
       {"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages", "--model", "sonnet",
        "--strict-mcp-config", "--tools", "", "--mcp-config", "/chat/mcp-turn-1.json", "--allowedTools", allowed,
        "--append-system-prompt", "Be brief.", "--effort", "max", "--resume", "sess-2"}},
      {"compaction in a workspace",
       "/home/u/project", true, std::nullopt, "sess-3",
       {"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages", "--model", "sonnet",
        "--strict-mcp-config", "--tools", "", "--setting-sources", "", "--no-chrome", "--resume", "sess-3"}},
      {"compaction without a workspace, with effort",
       std::nullopt, true, "low", "sess-4",
       {"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages", "--model", "sonnet",
        "--strict-mcp-config", "--tools", "", "--setting-sources", "", "--no-chrome", "--effort", "low", "--resume",
        "sess-4"}},
  };
  for (const auto& c : cases) {
    // Designated initializers must stand in AgentLaunch's declaration order. Apart from effort,
    // session, workspace and compact, each case gets the same launch, so the differences in the
    // arguments follow from these four.
    AgentLaunch launch{
        .chat_id = "chat-1",
        .model = "sonnet",
        .executable_path = "/opt/aruv/aruv-browser",
        .mcp_config = "/chat/mcp-turn-1.json",
        .system_prompt = "Be brief.",
        .browser_tools = browser_tools,
        .mcp_plan = plan,
        .effort = c.effort,
        .resume_session = c.session,
        .workspace = c.workspace,
        .turn_id = "turn-1",
        .compact = c.compact,
    };
    AgentCommand command = kClaude.command("/usr/local/bin/claude", launch);
    EXPECT_EQ(command.program, "/usr/local/bin/claude") << c.what;
    EXPECT_EQ(command.args, c.expected) << c.what;
    EXPECT_TRUE(command.environment.empty()) << c.what;
  }
}

}  // namespace
}  // namespace aruv
