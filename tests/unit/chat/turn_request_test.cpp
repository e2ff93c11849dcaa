/*
 * Checks how a chat message is validated into a turn request. send builds a message from valid
 * defaults and a test's changes, installed supplies the lookups for agent, program, workspace and
 * models, and validate_turn_request yields either the request or the first failure with message
 * and code. The lookups are plain functions, so the results do not depend on what is installed on
 * the machine. One long table covers accepted and refused input, and the later tests look at the
 * values a valid request carries.
 */
#include <gtest/gtest.h>

#include "agents/adapter_registry.h"
#include "chat/turn_request.h"
#include "supervise/process_pool.h"

namespace aruv {
namespace {

// A pool that refuses all work: the Cursor CLI never runs here, whatever is on PATH, and lists
// no models.
ProcessPool& refusing_pool() {
  // One pool for all calls, created on first use. shutdown runs again on each call, so it has to
  // accept being repeated.
  static ProcessPool pool;
  pool.shutdown();
  return pool;
}

// Claude, Codex and Cursor installed; the workspace reference {"path": P} is accepted as P,
// except "gone", which fails as a missing folder does.
RequestChecks installed(bool found = true) {
  // The four functions find the adapter, the program path, the workspace and the models. found is
  // captured by value because the lambda outlives this call. With false, each program counts as
  // not installed.
  return {find_adapter,
          [found](std::string_view name) -> std::optional<std::string> {
            if (!found) return std::nullopt;
            return "/opt/bin/" + std::string(name);
          },
          [](const std::optional<WorkspaceReference>& reference) -> Result<std::optional<std::string>> {
            // No reference is a success without a value, which is different from a workspace that
            // failed to resolve.
            if (!reference) return std::optional<std::string>();
            const std::optional<std::string>& path = reference->path;
            if (path && *path == "gone") return make_error("The folder does not exist", ErrorCode::NotFound);
            // A reference without a path still succeeds, with an empty string as its path.
            return std::optional<std::string>(path ? *path : "");
          },
          [](const AgentAdapter& adapter) { return adapter.models(refusing_pool()); }};
}

SendMessage send(Json fields) {
  Json message = {{"type", "chat"}, {"action", "send"}, {"chat", "c"}, {"text", "hello"}, {"agent", "claude"}, {"model", "haiku"}};
  // Overwrites defaults or adds fields. A null replaces the default rather than removing the key,
  // so {"model", nullptr} tests a null model and not "haiku".
  for (auto& [key, value] : fields.items()) message[key] = value;
  return read_send_message(message);
}

// Makes n selections with distinct ids "global:srv0", "global:srv1" and so on. digits allows a
// fingerprint of the wrong length, as 63 does.
Json selections(size_t n, size_t digits = 64) {
  Json list = Json::array();
  for (size_t i = 0; i < n; ++i) list.push_back({{"id", "global:srv" + std::to_string(i)}, {"fingerprint", std::string(digits, 'A')}});
  return list;
}

// Text is limited in bytes before trimming: 1 + 99,999 + 1 = 100,001 is too long although the
// outer two are spaces. Blank includes the ideographic space U+3000. A compact turn needs a
// session and exactly the command as its text in any case, so "/compact " with a space fails.
TEST(TurnRequest, ValidationStepsAndMessages) {
  const Json workspace = {{"path", "/home/u/project"}, {"identity", "file:1:2"}};
  struct {
    const char* name;
    Json fields;
    // For an invalid row this is the first failure found, as one message carries a single error.
    const char* message;  // nullptr: valid
    // Some failures get a code only with a workspace: a missing program gives "claude_missing"
    // there and an empty name without one.
    const char* code = "";
    // The defaults keep rows short. Only the rows for a program that is not installed set this to
    // false.
    bool program_found = true;
  } cases[] = {
      {"empty text", {{"text", ""}}, "Empty message"},
      {"blank text", {{"text", " \n\t\xE3\x80\x80"}}, "Empty message"},
      {"text not a string", {{"text", 5}}, "Empty message"},
      {"100,000 bytes", {{"text", std::string(100000, 'a')}}, nullptr},
      {"100,001 bytes", {{"text", std::string(100001, 'a')}}, "The message is too long. The limit is 100,000 bytes."},
      {"length counts the whitespace", {{"text", std::string(1, ' ').append(99999, 'a').append(1, ' ')}},
       "The message is too long. The limit is 100,000 bytes."},
      {"unknown agent", {{"agent", "gemini"}}, "Unknown agent"},
      {"agent in capitals", {{"agent", "Claude"}}, "Unknown agent"},
      {"cursor without a workspace", {{"agent", "cursor"}}, "Cursor CLI works only in a workspace. Choose a folder first."},
      {"not installed, no workspace", {}, "Claude Code CLI was not found on PATH. Install it and sign in, then reconnect the extension.",
       "", false},
      {"not installed, workspace", {{"workspace", workspace}},
       "Claude Code CLI was not found on PATH. Install it and sign in, then reconnect the extension.", "claude_missing", false},
      {"codex without its models, workspace", {{"agent", "codex"}, {"workspace", workspace}},
       "Sign in to Codex CLI and load the model list before sending", "codex_not_ready"},
      {"codex without its models", {{"agent", "codex"}}, "Unknown model"},
      {"unknown model", {{"model", "gpt"}}, "Unknown model"},
      {"model missing", {{"model", nullptr}}, "Unknown model"},
      {"effort", {{"effort", "max"}}, nullptr},
      {"null effort", {{"effort", nullptr}}, nullptr},
      {"unknown effort", {{"effort", "huge"}}, "Unknown thinking level"},
      {"effort as a number", {{"effort", 3}}, "Unknown thinking level"},
      {"session", {{"session", "3f2a-9c_1"}}, nullptr},
      {"session with a dot", {{"session", "a.b"}}, "Invalid session"},
      {"session of 129", {{"session", std::string(129, 's')}}, "Invalid session"},
      {"session of 128", {{"session", std::string(128, 's')}}, nullptr},
      {"session starting with a dash", {{"session", "-rf"}}, "Invalid session"},
      {"session as a number", {{"session", 12}}, "Invalid session"},
      {"compact", {{"command", "compact"}, {"text", "/COMPACT"}, {"session", "s1"}}, nullptr},
      {"compact without a session", {{"command", "compact"}, {"text", "/compact"}},
       "Unsupported agent command or missing session."},
      {"compact with other text", {{"command", "compact"}, {"text", "/compact "}, {"session", "s1"}},
       "Unsupported agent command or missing session."},
      {"another command", {{"command", "clear"}, {"text", "/compact"}, {"session", "s1"}},
       "Unsupported agent command or missing session."},
      {"command not a string", {{"command", 1}}, "Unsupported agent command or missing session."},
      {"16 selections", {{"mcp", selections(16)}}, nullptr},
      {"17 selections", {{"mcp", selections(17)}}, "Invalid MCP server selection."},
      {"fingerprint of 63 digits", {{"mcp", selections(1, 63)}}, "Invalid MCP server selection."},
      {"selection with an unknown scope", {{"mcp", Json::array({{{"id", "team:a"}, {"fingerprint", std::string(64, 'f')}}})}},
       "Invalid MCP server selection."},
      {"selection name with a dot", {{"mcp", Json::array({{{"id", "workspace:a.b"}, {"fingerprint", std::string(64, 'f')}}})}},
       "Invalid MCP server selection."},
      {"fingerprint not hex", {{"mcp", Json::array({{{"id", "global:a"}, {"fingerprint", std::string(64, 'g')}}})}},
       "Invalid MCP server selection."},
      {"mcp not a list", {{"mcp", "global:a"}}, "Invalid MCP server selection."},
      {"compact ignores selections", {{"command", "compact"}, {"text", "/compact"}, {"session", "s1"}, {"mcp", selections(17)}},
       nullptr},
      {"skill without id", {{"skill", Json::object()}}, "Invalid skill selection."},
      {"skill as text", {{"skill", "review"}}, "Invalid skill selection."},
      {"skill", {{"skill", {{"id", "global:review"}}}}, nullptr},
      {"workspace gone", {{"workspace", {{"path", "gone"}}}}, "The folder does not exist", "not_found"},
      {"workspace", {{"workspace", workspace}}, nullptr},
  };
  for (const auto& c : cases) {
    auto checked = validate_turn_request(send(c.fields), installed(c.program_found));
    if (!c.message) {
      // Reads the error only when there is one, since the message text is also needed for a row
      // that fails unexpectedly.
      EXPECT_TRUE(checked.ok()) << c.name << ": " << (checked.ok() ? "" : checked.error().message);
      continue;
    }
    ASSERT_FALSE(checked.ok()) << c.name;
    EXPECT_EQ(checked.error().message, c.message) << c.name;
    EXPECT_EQ(error_code_name(checked.error()), c.code) << c.name;
  }
}

// Follows the accepted values into the request, which the table above does not look at.
TEST(TurnRequest, WhatAValidRequestCarries) {
  auto checked = validate_turn_request(send({{"text", "/compact"}, {"command", "compact"}, {"session", "s-9"}, {"effort", "low"},
                                            {"context", std::string(4100, 'k')}}),
                                       installed());
  ASSERT_TRUE(checked.ok()) << checked.error().message;
  EXPECT_EQ(checked->agent->id(), "claude");
  EXPECT_EQ(checked->program_path, "/opt/bin/claude");
  EXPECT_TRUE(checked->compact);
  EXPECT_EQ(checked->session, "s-9");
  EXPECT_EQ(checked->effort, "low");
  EXPECT_FALSE(checked->has_workspace);
  // The context is shortened instead of refused: of 4,100 bytes the first 4,000 stay, followed by
  // an ellipsis.
  EXPECT_EQ(checked->context, std::string(4000, 'k') + "\xE2\x80\xA6");

  checked = validate_turn_request(send({{"workspace", {{"path", "/w"}}}}), installed());
  ASSERT_TRUE(checked.ok());
  // The flag is kept apart from the path, so callers need not take an empty path for a missing
  // workspace.
  EXPECT_TRUE(checked->has_workspace);
  EXPECT_EQ(checked->workspace_path, "/w");
  EXPECT_FALSE(checked->compact);
}

TEST(TurnRequest, SelectionsCarriedInOrderUnlessCompact) {
  // The workspace entry comes before the global one, so sorting by id would show up as a changed
  // order.
  const Json mcp = Json::array({{{"id", "workspace:b"}, {"fingerprint", std::string(32, 'A') + std::string(32, 'f')}},
                                {{"id", "global:a"}, {"fingerprint", std::string(64, '0')}}});
  auto checked = validate_turn_request(send({{"mcp", mcp}, {"skill", {{"id", "global:review"}}}}), installed());
  ASSERT_TRUE(checked.ok()) << checked.error().message;
  ASSERT_EQ(checked->mcp.size(), 2u);
  EXPECT_EQ(checked->mcp[0].id, "workspace:b");
  // Fingerprints are accepted in either case and stored in lower case, which makes later
  // comparisons exact.
  EXPECT_EQ(checked->mcp[0].fingerprint, std::string(32, 'a') + std::string(32, 'f'));
  EXPECT_EQ(checked->mcp[1].id, "global:a");
  EXPECT_EQ(checked->skill_id, "global:review");

  checked = validate_turn_request(send({{"text", "/compact"}, {"command", "compact"}, {"session", "s-9"}, {"mcp", mcp},
                                       {"skill", {{"id", "global:review"}}}}),
                                  installed());
  ASSERT_TRUE(checked.ok());
  // A compact turn drops both servers and skill without an error, even though they are valid here.
  EXPECT_TRUE(checked->mcp.empty());
  EXPECT_FALSE(checked->skill_id);

  // An explicit null is treated like an absent field, and not as a selection of the wrong type.
  checked = validate_turn_request(send({{"mcp", nullptr}, {"skill", nullptr}}), installed());
  ASSERT_TRUE(checked.ok());
  EXPECT_TRUE(checked->mcp.empty());
  EXPECT_FALSE(checked->skill_id);
}

// Letters, digits, dash and underscore are allowed, from 1 to 64 characters. This is shorter than
// the 128 allowed for a session.
TEST(ChatIds, Alphabet) {
  EXPECT_TRUE(is_valid_chat_id("a-Z_9"));
  EXPECT_TRUE(is_valid_chat_id(std::string(64, 'c')));
  EXPECT_FALSE(is_valid_chat_id(std::string(65, 'c')));
  EXPECT_FALSE(is_valid_chat_id(""));
  EXPECT_FALSE(is_valid_chat_id("a.b"));
  // The accented letter is two bytes outside ASCII, so it is refused even though it is a letter.
  EXPECT_FALSE(is_valid_chat_id("caf\xC3\xA9"));
}

}  // namespace
}  // namespace aruv
