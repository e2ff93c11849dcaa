/*
 * Table tests for how a failed turn becomes a message and an error code. classify_failure matches
 * an agent's text against that agent's own phrases, check_unc_launch refuses certain launchers
 * before a start, and decide_outcome combines stop flag, workspace flag, marks, exit status and
 * error output into one Status. Codes are compared by the name error_code_name gives, where an
 * empty name means that the error carries no code.
 */
#include <gtest/gtest.h>

#include "agents/adapter_registry.h"
#include "chat/failure_codes.h"
#include "chat/turn_process.h"
#include "chat/unc_launch.h"

namespace aruv {
namespace {

// Phrases belong to one agent: "codex login required" gives nothing for claude, and "please run
// /login" gives nothing for codex. Matching ignores case, as "NOT LOGGED IN" shows, and text
// without a known phrase, including empty text, yields no code.
TEST(ClassifyFailure, PhrasesPerAgentIncompatibleFirst) {
  struct {
    const char* agent;
    const char* text;
    const char* code;  // nullptr: none
  } cases[] = {
      {"claude", "error: Unexpected argument '--foo'", "claude_incompatible"},
      {"claude", "Invalid API key · Please run /login", "claude_not_ready"},
      {"claude", "NOT LOGGED IN", "claude_not_ready"},
      {"claude", "API Error: 401 Unauthorized", "claude_not_ready"},
      {"claude", "{\"type\":\"authentication_error\"}", "claude_not_ready"},
      {"claude", "--dangerously-skip-permissions: Cannot use --dangerously-skip-permissions with root", "claude_incompatible"},
      {"claude", "npm ERR! code EBADPLATFORM", "claude_incompatible"},
      // Both kinds in one text: incompatible wins.
      {"claude", "not logged in; unknown option --x", "claude_incompatible"},
      {"claude", "codex login required", nullptr},
      {"claude", "network unreachable", nullptr},
      {"claude", "", nullptr},
      {"codex", "Run codex login first", "codex_not_ready"},
      {"codex", "Error loading config.toml", "codex_incompatible"},
      {"codex", "invalid_api_key", "codex_not_ready"},
      {"codex", "please run /login", nullptr},
      {"cursor", "Workspace Trust Required", "cursor_incompatible"},
      {"cursor", "Please run 'agent login'", "cursor_not_ready"},
      {"cursor", "unrecognized option", nullptr},
  };
  for (const auto& c : cases) {
    auto code = classify_failure(*find_adapter(c.agent), c.text);
    if (c.code) {
      // ASSERT rather than EXPECT, because the next line dereferences the optional.
      ASSERT_TRUE(code.has_value()) << c.agent << ": " << c.text;
      EXPECT_EQ(error_code_name(*code), c.code) << c.text;
    } else {
      EXPECT_FALSE(code.has_value()) << c.agent << ": " << c.text << " -> " << error_code_name(code.value_or(AgentCode{}));
    }
  }
}

// A general ErrorCode passed through agent->code takes on the agent's identity, so AgentMissing
// for the id "claude" is named "claude_missing". Running over listed_adapters makes a newly listed
// adapter subject to the same naming rule.
TEST(ClassifyFailure, EachAgentHasItsOwnCodes) {
  for (const AgentAdapter* agent : listed_adapters()) {
    const std::string id(agent->id());
    EXPECT_EQ(error_code_name(agent->code(ErrorCode::AgentMissing)), id + "_missing");
    EXPECT_EQ(error_code_name(agent->code(ErrorCode::AgentNotReady)), id + "_not_ready");
    EXPECT_EQ(error_code_name(make_error("x", agent->code(ErrorCode::AgentIncompatible))), id + "_incompatible");
  }
}

TEST(UncLaunch, CmdLaunchersRefusedOnNetworkPaths) {
  const std::string kNeeds = " needs an .exe build to use UNC network paths. You can also choose a mapped network drive.";
  struct {
    const char* agent;
    const char* program;
    const char* workspace;
    bool refused;
  } cases[] = {
      {"claude", R"(C:\npm\claude.cmd)", R"(\\server\share\project)", true},
      {"claude", R"(C:\npm\claude.CMD)", R"(\\?\UNC\server\share)", true},
      {"claude", R"(C:\npm\claude.cmd)", R"(\\?\unc\server\share)", true},
      {"claude", R"(C:\npm\claude.cmd)", R"(\\.\UNC\server\share)", true},
      {"claude", R"(C:\npm\claude.cmd)", "//server/share", true},
      {"claude", R"(C:\npm\claude.exe)", R"(\\server\share)", false},
      {"claude", R"(C:\npm\claude.cmd)", R"(C:\project)", false},
      {"claude", R"(C:\npm\claude.cmd)", R"(\\?\C:\project)", false},
      {"claude", R"(C:\npm\claude.cmd)", R"(\\.\C:\project)", false},
      {"codex", R"(C:\npm\codex.cmd)", R"(\\server\share)", false},
      {"cursor", R"(C:\npm\cursor-agent.cmd)", R"(\\server\share)", true},
  };
  for (const auto& c : cases) {
    const AgentAdapter& agent = *find_adapter(c.agent);
    Status checked = check_unc_launch(agent, c.program, c.workspace);
    EXPECT_EQ(!checked.ok(), c.refused) << c.program << " in " << c.workspace;
    if (!checked.ok()) {
      // The message starts with the agent's label, while the code is built from its id.
      EXPECT_EQ(checked.error().message, std::string(agent.label()) + kNeeds);
      EXPECT_EQ(error_code_name(checked.error()), std::string(c.agent) + "_incompatible");
    }
  }
}

// Shortens the table rows below: an ordinary exit with the given code, as opposed to death by a
// signal.
platform::ExitStatus exited(uint32_t code) { return {platform::ExitStatus::Kind::Exited, code}; }

// The order decides when several rules fit. A stop counts first, but a turn already done stays a
// success. A workspace turn with a failed exit and a known phrase then fails even after done,
// unless the failure was already classified. Next, done wins over any exit code, such as 7. What
// remains is told apart by exit status: 0 means no result, other codes are quoted, with 0xC0000005
// shown in hex.
TEST(TurnOutcome, RulesInOrder) {
  const std::string kSignIn = "  Error: not logged in\n";
  struct {
    const char* name;
    // The values in each row are, in order: stopped, workspace, the marks (done, then already
    // classified), exit status and error output.
    TurnEnd end;
    const char* message;  // nullptr: success
    // Without a workspace the same sign-in text is only quoted after the exit code and the error
    // gets no code, hence the empty names.
    const char* code;
  } cases[] = {
      {"stopped without done", {true, false, {}, exited(1), ""}, "Stopped.", ""},
      {"stopped after done", {true, false, {true, false}, exited(1), ""}, nullptr, ""},
      {"workspace, failed exit, sign-in text", {false, true, {}, exited(1), kSignIn}, "Error: not logged in", "claude_not_ready"},
      {"workspace, even after done", {false, true, {true, false}, exited(1), kSignIn}, "Error: not logged in", "claude_not_ready"},
      {"workspace, already classified", {false, true, {false, true}, exited(1), kSignIn}, nullptr, ""},
      {"workspace, clean exit", {false, true, {}, exited(0), kSignIn}, "The agent stopped without a result.", ""},
      {"no workspace, sign-in text", {false, false, {}, exited(1), kSignIn},
       "The agent exited with exit code: 1. Error: not logged in", ""},
      {"done", {false, false, {true, false}, exited(7), "boom"}, nullptr, ""},
      {"clean exit without done", {false, false, {}, exited(0), "x"}, "The agent stopped without a result.", ""},
      {"crash status", {false, false, {}, exited(0xC0000005u), ""}, "The agent exited with exit code: 0xc0000005. ", ""},
      {"killed by a signal", {false, false, {}, {platform::ExitStatus::Kind::Signaled, 9}, "bye"},
       "The agent exited with signal: 9. bye", ""},
  };
  for (const auto& c : cases) {
    Status outcome = decide_outcome(*find_adapter("claude"), c.end);
    if (!c.message) {
      EXPECT_TRUE(outcome.ok()) << c.name;
      continue;
    }
    ASSERT_FALSE(outcome.ok()) << c.name;
    EXPECT_EQ(outcome.error().message, c.message) << c.name;
    EXPECT_EQ(error_code_name(outcome.error()), c.code) << c.name;
  }
}

TEST(TurnOutcome, LongErrorOutputIsLimited) {
  TurnEnd end{false, false, {}, exited(2), std::string(1499, 'a') + "\xC3\xA9" + std::string(100, 'b')};
  Status outcome = decide_outcome(*find_adapter("claude"), end);
  ASSERT_FALSE(outcome.ok());
  // 1,499 bytes, then the two-byte character does not fit: cut before it, ellipsis after.
  EXPECT_EQ(outcome.error().message, "The agent exited with exit code: 2. " + std::string(1499, 'a') + "\xE2\x80\xA6");
  // With the workspace flag set, the phrase is recognised and the text stands alone, without the
  // exit code sentence in front.
  end.workspace = true;
  end.errors = "not logged in " + std::string(2000, 'c');
  outcome = decide_outcome(*find_adapter("claude"), end);
  ASSERT_FALSE(outcome.ok());
  // "not logged in " takes 14 bytes, so 1,486 of the 2,000 letters fit into the limit of 1,500.
  // The ellipsis is added on top of that limit.
  EXPECT_EQ(outcome.error().message, "not logged in " + std::string(1486, 'c') + "\xE2\x80\xA6");
}

}  // namespace
}  // namespace aruv
