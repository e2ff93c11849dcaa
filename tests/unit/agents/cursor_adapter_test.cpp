/*
 * Looks the Cursor adapter up in the registry, then builds its command line and resolves a model
 * with it directly. An effort is never passed on by itself, neither as an argument nor in a
 * resolved model. The model id is the only place where it can appear.
 */
#include "agents/cursor_adapter.h"

#include <gtest/gtest.h>

#include "agents/adapter_registry.h"
#include "supervise/process_pool.h"

namespace aruv {
namespace {

TEST(CursorAdapter, IdentityAndListing) {
  const AgentAdapter* cursor = find_adapter("cursor");
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->label(), "Cursor CLI");
  EXPECT_EQ(cursor->program(), "cursor-agent");
  EXPECT_TRUE(cursor->commands().empty());
  EXPECT_TRUE(cursor->workspace_only());
  // Ids are matched with their case, so the capitalised form finds no adapter.
  EXPECT_EQ(find_adapter("Cursor"), nullptr);
  auto listed = listed_adapters();
  // Two entries are needed for the first and last to be different adapters; front() and back() on
  // an empty list would be undefined.
  ASSERT_GE(listed.size(), 2u);
  EXPECT_EQ(listed.front()->id(), "claude");
  EXPECT_EQ(listed.back()->id(), "cursor");
}

TEST(CursorAdapter, CommandLine) {
  CursorAdapter adapter;
  const McpPlan plan;
  const std::vector<std::string> tools = {"click"};
  struct Case {
    const char* name;
    std::optional<std::string_view> resume;
    std::optional<std::string_view> effort;
    std::vector<std::string> args;
  } cases[] = {
      {"new session", std::nullopt, std::nullopt,
       {"-p", "--output-format", "stream-json", "--stream-partial-output", "--force", "--sandbox", "disabled", "--model",
        "gpt-5-high", "--plugin-dir", "/c/mcp-turn-ab/aruv"}},
      {"resumed, an effort given anyway", "sess-1", "high",
       {"-p", "--output-format", "stream-json", "--stream-partial-output", "--force", "--sandbox", "disabled", "--model",
        "gpt-5-high", "--plugin-dir", "/c/mcp-turn-ab/aruv", "--resume", "sess-1"}},
  };
  // Both cases run with the same model. The effort "high" in the second adds no argument, and the
  // session id adds only "--resume" and its value at the end.
  for (const auto& c : cases) {
    const AgentLaunch launch{"chat", "gpt-5-high", "/bin/aruv-browser", "/c/mcp-turn-ab/aruv", "Be helpful.", tools, plan,
                             c.effort, c.resume, "/work", "t1", false};
    const AgentCommand command = adapter.command("/usr/bin/cursor-agent", launch);
    EXPECT_EQ(command.program, "/usr/bin/cursor-agent") << c.name;
    EXPECT_EQ(command.args, c.args) << c.name;
    EXPECT_EQ(command.environment, (std::vector<EnvChange>{{"NO_OPEN_BROWSER", "1"}})) << c.name;
  }
}

TEST(CursorAdapter, ResolveNeverReturnsAnEffort) {
  CursorAdapter adapter;
  // No CLI to ask here (the pool refuses): an unknown model goes to the CLI as it is.
  ProcessPool pool;
  // After the shutdown no listing can be read, so the result does not depend on a CLI installed on
  // the machine.
  pool.shutdown();
  const ResolvedModel resolved = adapter.resolve_model("no-such-model-for-sure", "high", pool);
  EXPECT_EQ(resolved.model, "no-such-model-for-sure");
  EXPECT_EQ(resolved.effort, std::nullopt);
}

}  // namespace
}  // namespace aruv
