// A checked turn turned into the agent's command, input and working folder for each adapter:
// where the instructions go, which file the agent is pointed at, and that servers passed on the
// command line are planned before the command is built for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "agents/claude_adapter.h"
#include "agents/codex_adapter.h"
#include "agents/cursor_adapter.h"
#include "chat/prepared_turn.h"
#include "chat/turn_text.h"
#include "library/server_fields.h"

namespace aruv {
namespace {

// The adapters live at namespace scope because request() stores a pointer to the one it is given.
// They are const and shared by all tests here.
const ClaudeAdapter kClaude;
const CodexAdapter kCodex;
const CursorAdapter kCursor;

// Builds a definition the way the tests need it: raw JSON plus the fields read from it.
McpServerDefinition stdio_server(std::string name, Json raw) {
  McpServerDefinition definition;
  definition.name = std::move(name);
  definition.cwd = "/w";
  definition.raw = std::move(raw);
  // Reads from definition.raw, since the parameter raw has been moved from by now. The two
  // assignments cannot be swapped.
  definition.fields = read_server_fields(definition.raw);
  return definition;
}

// The smallest request the tests share. Workspace and session stay unset, so each case adds them
// when it needs them.
TurnRequest request(const AgentAdapter& adapter) {
  TurnRequest r;
  r.agent = &adapter;
  r.program_path = "/opt/bin/agent";
  r.text = "Find it";
  r.model = "m";
  r.context = "Tab 1";
  return r;
}

// Of these values the tests rely on "/chats" as the working folder without a workspace,
// "/chats/config" as the path handed to the agent and "snapshot" as the browser tool to allow. The
// callback answers success with no value, whatever it is asked.
TurnSetting setting() {
  return {"chat-1", std::string("turn-1"), "/opt/aruv", "/chats", "/chats/config", {"m", std::nullopt}, {"snapshot"},
          [](const std::string&) -> Result<std::optional<std::string>> { return std::optional<std::string>(); }};
}

bool has_pair(const std::vector<std::string>& args, std::string_view flag, std::string_view value) {
  // Comparing i + 1 with the size keeps args[i + 1] in range and also handles an empty list, where
  // size() - 1 would wrap around.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == flag && args[i + 1] == value) return true;
  return false;
}

// Finds an argument by its beginning, for checks where the rest of the value does not matter.
bool has_prefix(const std::vector<std::string>& args, std::string_view prefix) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& arg) { return arg.starts_with(prefix); });
}

// Claude and Codex get the instructions as arguments, also when a session is resumed. Cursor gets
// them at the head of the input, and only for a new session.
TEST(PreparedTurn, InstructionsInputAndFolderPerAdapter) {
  const std::string prompt = system_prompt(false);
  const std::string workspace_prompt = system_prompt(true);
  struct Case {
    const char* name;
    // A reference, since adapters are polymorphic and a copy would lose the concrete type.
    const AgentAdapter& adapter;
    bool workspace;
    bool resumed;
    // When set, this text becomes the whole input: the "SKILL" row has neither the [Browser] nor
    // the [User] section.
    std::optional<std::string> skill_prompt;
    std::string input;
    bool prompt_on_command_line;
  } cases[] = {
      {"claude", kClaude, false, false, std::nullopt, "[Browser]\nTab 1\n\n[User]\nFind it", true},
      {"claude skill", kClaude, false, false, "SKILL", "SKILL", true},
      {"codex", kCodex, true, true, std::nullopt, "[Browser]\nTab 1\n\n[User]\nFind it", true},
      {"cursor new", kCursor, true, false, std::nullopt,
       "[Instructions]\n" + workspace_prompt + "\n\n[Browser]\nTab 1\n\n[User]\nFind it", false},
      {"cursor resumed", kCursor, true, true, std::nullopt, "[Browser]\nTab 1\n\n[User]\nFind it", false},
  };
  for (const auto& c : cases) {
    TurnRequest r = request(c.adapter);
    if (c.workspace) {
      r.has_workspace = true;
      r.workspace_path = "/home/u/project";
    }
    // A session id is what marks the turn as resumed.
    if (c.resumed) r.session = "s-1";
    TurnSelection selection;
    selection.skill_prompt = c.skill_prompt;
    PreparedTurn prepared = prepare_turn(r, selection, c.adapter, setting());
    EXPECT_EQ(prepared.input, c.input) << c.name;
    EXPECT_EQ(prepared.working_dir, c.workspace ? "/home/u/project" : "/chats") << c.name;
    EXPECT_EQ(prepared.command.program, "/opt/bin/agent") << c.name;
    const std::string& expected_prompt = c.workspace ? workspace_prompt : prompt;
    // Covers both argument forms in one check: a flag of its own, or a -c setting whose value is
    // the prompt quoted as JSON. For Cursor neither may be found.
    const bool prompt_given =
        has_pair(prepared.command.args, "--append-system-prompt", expected_prompt) ||
        has_pair(prepared.command.args, "-c", "developer_instructions=" + dump_json(Json(expected_prompt)));
    EXPECT_EQ(prompt_given, c.prompt_on_command_line) << c.name;
  }
}

TEST(PreparedTurn, ConfigPathAndSelectedServers) {
  TurnSelection selection;
  selection.servers = {stdio_server("files", {{"command", "node"}})};
  selection.notices = {"from the selection"};

  PreparedTurn claude = prepare_turn(request(kClaude), selection, kClaude, setting());
  EXPECT_TRUE(has_pair(claude.command.args, "--mcp-config", "/chats/config"));
  // The browser tool is allowed by its full name, built from "snapshot", while the selected server
  // is allowed as a whole by "mcp__files".
  EXPECT_TRUE(has_pair(claude.command.args, "--allowedTools", "mcp__aruv-browser__snapshot,mcp__files"));
  EXPECT_EQ(claude.notices, std::vector<std::string>{"from the selection"});

  TurnRequest cursor_request = request(kCursor);
  cursor_request.workspace_path = "/w";
  PreparedTurn cursor = prepare_turn(cursor_request, {}, kCursor, setting());
  // Cursor receives the same config path as Claude, but as a plugin folder.
  EXPECT_TRUE(has_pair(cursor.command.args, "--plugin-dir", "/chats/config"));
}

// For Codex each server field becomes a -c setting of the form mcp_servers.<name>.<field>=<value>,
// with strings and lists written in quotes and brackets.
TEST(PreparedTurn, CommandLineServersArePlannedIntoTheFinalCommand) {
  TurnSelection selection;
  selection.servers = {stdio_server("files", {{"command", "node"}, {"args", {"srv.js"}}}),
                       stdio_server("leaky", {{"command", "node"}, {"args", {"--token=abc123xyz"}}})};
  selection.notices = {"from the selection"};
  PreparedTurn codex = prepare_turn(request(kCodex), selection, kCodex, setting());
  EXPECT_TRUE(has_pair(codex.command.args, "-c", R"(mcp_servers.files.command="node")"));
  EXPECT_TRUE(has_pair(codex.command.args, "-c", R"(mcp_servers.files.args=["srv.js"])"));
  // The prefix ends in a dot, so it matches whichever field of the server might have been passed.
  // One argument holding a token is enough to leave out the whole server.
  EXPECT_FALSE(has_prefix(codex.command.args, "mcp_servers.leaky."));
  // ASSERT guards the indexing below. Notices from the selection come first, and those from
  // planning the servers are appended.
  ASSERT_EQ(codex.notices.size(), 2u);
  EXPECT_EQ(codex.notices[0], "from the selection");
  EXPECT_TRUE(codex.notices[1].starts_with("MCP server \"leaky\" was skipped. ")) << codex.notices[1];
  // The servers never reach an MCP file for Codex, so none is allowed by name there.
  EXPECT_FALSE(has_prefix(codex.command.args, "--allowedTools"));
}

}  // namespace
}  // namespace aruv
