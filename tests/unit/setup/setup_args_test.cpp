/*
 * Checks how the setup program's command line is read. The id and host name rules are tried alone
 * on plain strings; then whole argument lists go through parse_setup_args, which gives either the
 * action with its options or an error whose message is compared in full. The lists start at the
 * command, without a program name.
 */
#include <gtest/gtest.h>

#include "platform/dirs.h"
#include "setup/setup_args.h"

namespace aruv {
namespace {

// The letters a to p twice over, 16 + 16 = 32: the required length, with every allowed letter
// used.
const std::string kId = "abcdefghijklmnopabcdefghijklmnop";
// An absolute path by this OS's rule.
const std::string kAbsolute = platform::is_absolute_path("/tmp/profile") ? "/tmp/profile" : "C:\\profiles\\test";

// Lengths 31 and 33 bracket the one accepted length. The bad-letter cases keep 31 valid letters
// and add one more, so the length is right and only the last character can cause the refusal: "p"
// passes, "q" does not.
TEST(SetupArgs, ExtensionIdIs32LettersAToP) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {kId, true},
      {std::string(32, 'p'), true},
      {std::string(31, 'a'), false},
      {std::string(33, 'a'), false},
      {std::string(31, 'a') + "q", false},
      {std::string(31, 'a') + "A", false},
      {std::string(31, 'a') + "1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_extension_id(c.text), c.valid) << c.text;
}

// A single part without a dot is enough, as "a" shows. Dots may only separate parts, so one at
// either end or two in a row is refused, as are capitals, hyphens, spaces and slashes.
TEST(SetupArgs, HostNameFollowsChromesRule) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"com.aruv.browser", true}, {"a", true},          {"my_host.v2", true}, {"Com.aruv", false},
      {".com.aruv", false},       {"com.aruv.", false}, {"com..aruv", false}, {"com-aruv", false},
      {"com aruv", false},        {"", false},          {"com/aruv", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_host_name(c.text), c.valid) << c.text;
}

TEST(SetupArgs, AcceptedCommandLines) {
  auto install = parse_setup_args({"install", "--extension-id", kId});
  ASSERT_TRUE(install) << install.error().message;
  EXPECT_EQ(install->action, SetupAction::Install);
  EXPECT_EQ(install->extension_id, kId);
  // No --host-name was given, so this is the default; the user data directory stays empty when it
  // is not named.
  EXPECT_EQ(install->host_name, "com.aruv.browser");
  EXPECT_EQ(install->user_data_dir, "");
  EXPECT_FALSE(install->remove_token);

  auto named = parse_setup_args({"install", "--host-name", "org.test_host", "--extension-id", kId, "--user-data-dir", kAbsolute});
  ASSERT_TRUE(named) << named.error().message;
  EXPECT_EQ(named->host_name, "org.test_host");
  EXPECT_EQ(named->user_data_dir, kAbsolute);

  auto uninstall = parse_setup_args({"uninstall", "--remove-token"});
  ASSERT_TRUE(uninstall) << uninstall.error().message;
  EXPECT_EQ(uninstall->action, SetupAction::Uninstall);
  EXPECT_TRUE(uninstall->remove_token);

  auto check = parse_setup_args({"check"});
  ASSERT_TRUE(check) << check.error().message;
  EXPECT_EQ(check->action, SetupAction::Check);
  EXPECT_EQ(check->extension_id, "");
}

// Help wins over other faults in the line: install lacks its id here and --bogus is no known
// option, yet both lines give Help rather than an error.
TEST(SetupArgs, HelpVersionAgentsAndDryRun) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"install", "--help"}, {"check", "--bogus", "--help"}}) {
    auto help = parse_setup_args(args);
    ASSERT_TRUE(help) << testing::PrintToString(args);
    EXPECT_EQ(help->action, SetupAction::Help);
  }
  auto version = parse_setup_args({"--version"});
  ASSERT_TRUE(version);
  EXPECT_EQ(version->action, SetupAction::Version);

  // A repeated agent counts once and the order of first mention stays: codex,claude,codex gives
  // Codex, Claude.
  auto listed = parse_setup_args({"install", "--extension-id", kId, "--agents", "codex,claude,codex", "--dry-run"});
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->agent_choice, AgentChoice::Listed);
  EXPECT_EQ(listed->agents, (std::vector<AgentKind>{AgentKind::Codex, AgentKind::Claude}));
  EXPECT_TRUE(listed->dry_run);
  EXPECT_EQ(parse_setup_args({"install", "--extension-id", kId, "--agents", "all"})->agent_choice, AgentChoice::All);
  EXPECT_EQ(parse_setup_args({"install", "--extension-id", kId, "--agents", "none"})->agent_choice, AgentChoice::None);
  // Unstated is kept apart from None, so a caller can tell a missing --agents from an explicit
  // none.
  EXPECT_EQ(parse_setup_args({"install", "--extension-id", kId})->agent_choice, AgentChoice::Unstated);
  EXPECT_TRUE(parse_setup_args({"uninstall", "--dry-run"})->dry_run);
  EXPECT_TRUE(parse_setup_args({"check", "--report"})->report);
}

// Messages are compared whole, so a change of wording in the parser has to be made here too.
// Repeating an option is an error even when the value is the same, and the trailing comma in
// "claude," leaves an empty agent name, which is refused like an unknown one. With check after it,
// --version is read as a command name.
TEST(SetupArgs, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "Name a command: install, uninstall or check."},
      {{"setup"}, "Unknown command setup: use install, uninstall or check."},
      {{"install"}, "install needs --extension-id ID: the id chrome://extensions shows for the Aruv Browser extension."},
      {{"install", "--extension-id"}, "--extension-id needs a value."},
      {{"install", "--extension-id", "abc"},
       "Invalid extension id \"abc\": an id is 32 letters from a to p, as chrome://extensions shows it."},
      {{"install", "--extension-id", std::string(31, 'a') + "z"},
       "Invalid extension id \"" + std::string(31, 'a') + "z\": an id is 32 letters from a to p, as chrome://extensions shows it."},
      {{"install", "--extension-id", kId, "--host-name", "Bad-Name"},
       "Invalid host name \"Bad-Name\": use lowercase letters, digits, \"_\" and \".\", with no dot first, last or twice in a row."},
      {{"install", "--extension-id", kId, "--extension-id", kId}, "--extension-id is given twice."},
      {{"install", "--extension-id", kId, "--remove-token"}, "--remove-token belongs to uninstall."},
      {{"uninstall", "--extension-id", kId}, "--extension-id is not used by uninstall."},
      {{"uninstall", "--remove-token", "--remove-token"}, "--remove-token is given twice."},
      {{"check", "--verbose"}, "Unknown option --verbose."},
      {{"check", "--user-data-dir", "relative/profile"}, "--user-data-dir needs an absolute path."},
      {{"--version", "check"}, "Unknown command --version: use install, uninstall or check."},
      {{"install", "--extension-id", kId, "--agents", "claude,vim"},
       "Unknown agent \"vim\" in --agents: use claude, codex, cursor, gemini, qwen, all or none."},
      {{"install", "--extension-id", kId, "--agents", "claude,"},
       "Unknown agent \"\" in --agents: use claude, codex, cursor, gemini, qwen, all or none."},
      {{"install", "--extension-id", kId, "--agents", "all", "--agents", "none"}, "--agents is given twice."},
      {{"uninstall", "--agents", "all"}, "--agents belongs to install; uninstall removes every registration install added."},
      {{"check", "--dry-run"}, "--dry-run belongs to install and uninstall."},
      {{"install", "--extension-id", kId, "--report"}, "--report belongs to check."},
  };
  for (const auto& c : cases) {
    auto parsed = parse_setup_args(c.args);
    // Stops on an accepted line, since the error read next exists only on failure.
    ASSERT_FALSE(parsed) << testing::PrintToString(c.args);
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

}  // namespace
}  // namespace aruv
