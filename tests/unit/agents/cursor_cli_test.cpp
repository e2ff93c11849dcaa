/*
 * Covers how the Cursor CLI's server commands are run and how their printed output becomes typed
 * states. The text first loses its terminal codes, then each line is read as a name and a status,
 * and lines that are neither are skipped. The first tests feed strings straight to the two parsing
 * steps. The later ones put a scripted child on PATH under the CLI's name, so the lookup, the
 * arguments, the environment and the exit codes go through a real process.
 */
#include "agents/cursor_cli.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/program_files.h"
#include "support/env_scope.h"
#include "support/scratch_dir.h"
#include "support/test_child.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

// Carriage returns are removed along with the escape sequences, so CRLF output ends up with plain
// newlines. Sequences cut off at the end must not leave stray bytes or read past the text.
TEST(CursorCli, StripTerminalCodes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a\r\nb\r", "a\nb"},
      {"\x1b[32mReady\x1b[0m", "Ready"},
      {"\x1b[1;38;5;208mbold", "bold"},
      {"x\x1b[12", "x"},           // a sequence cut off by the end
      {"x\x1b", "x"},              // a lone ESC at the end
      {"a\x1b" "7b", "ab"},        // ESC and the one character after it
      {"a\x1b\xc3\xa9" "b", "ab"}, // that character whole, even when it takes two bytes
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_terminal_codes(c.in), c.out) << c.in;
}

// The split is at the first colon followed by a space, so "bad: Error: spawn ENOENT" gives the
// name "bad" and a status starting with "Error". Splitting at the last one would leave "spawn
// ENOENT", which is no known status. Spaces around the line are dropped, while spaces inside a
// name stay.
TEST(CursorCli, ServerStatusLines) {
  using S = CursorServerState;
  struct Case {
    std::string line;
    std::optional<CursorServerLine> server;
  } cases[] = {
      {"  github: READY  ", CursorServerLine{"github", S::Ready}},
      {"linear: Connected (12 tools)", CursorServerLine{"linear", S::Ready}},
      {"db: disabled", CursorServerLine{"db", S::Disabled}},
      {"jira: Not loaded (Needs Approval)", CursorServerLine{"jira", S::NeedsApproval}},
      {"slack: requires authentication", CursorServerLine{"slack", S::NeedsAuth}},
      {"big: loading tools", CursorServerLine{"big", S::Loading}},
      {"bad: Error: spawn ENOENT", CursorServerLine{"bad", S::Error}},
      {"a: b: ready", std::nullopt},           // the status is everything after the first ": "
      {"weird name: ready", CursorServerLine{"weird name", S::Ready}},
      {"no separator ready", std::nullopt},
      {"github:ready", std::nullopt},
      {"github: unknown state", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cursor_server_status(c.line), c.server) << c.line;
  EXPECT_EQ(cursor_state_name(S::NeedsApproval), "needs_approval");
  EXPECT_EQ(cursor_state_name(S::NeedsAuth), "needs_auth");
}

// A copy of the test child named cursor-agent, alone on PATH, running `script` (one command
// or value per line) whatever it is passed.
class FakeCursor {
 public:
  // The scratch folder's bin becomes the whole of PATH, so a CLI installed on the machine cannot
  // be picked up. Under the Windows search rule the copy needs its .exe ending to be found.
  explicit FakeCursor(const std::string& script) {
    const bool windows = platform::native_search_rule() == platform::SearchRule::Windows;
    fs::create_directories(scratch.dir() / "bin");
    fs::copy_file(test_support::test_child(), scratch.dir() / "bin" / (windows ? "cursor-agent.exe" : "cursor-agent"));
    env.set("PATH", scratch.path("bin"));
    env.set("TEST_CHILD_SCRIPT", script);
  }
  // Declared before env, so it is destroyed after it: the folder still exists while the
  // environment scope ends.
  ScratchDir scratch{"aruv-cursor"};
  EnvScope env;
};

TEST(CursorCli, ListsServersFromCleanedOutput) {
  // The carriage return at the end of a value is part of what the child prints, which gives CRLF
  // line ends as well as colours to clean away.
  FakeCursor cursor(
      "line\n\x1b[1mMCP servers\x1b[0m\r"
      "\nline\n  github: \x1b[32mReady\x1b[0m\r"
      "\nline\nlinear: Connected (3 tools)\r"
      "\nline\nnot a server line"
      "\nline\ngithub: disabled");
  ProcessPool pool;
  auto servers = list_cursor_servers(cursor.scratch.dir().string(), pool);
  ASSERT_TRUE(servers.ok()) << servers.error().message;
  using S = CursorServerState;
  // A server listed twice stays twice, in the order printed; nothing is merged here.
  EXPECT_EQ(*servers, (std::vector<CursorServerLine>{{"github", S::Ready}, {"linear", S::Ready}, {"github", S::Disabled}}));
}

TEST(CursorCli, CommandArgumentsEnvironmentAndFolder) {
  FakeCursor cursor("args\nenv\nNO_COLOR\nenv\nNO_OPEN_BROWSER\nenv\nARUV_BROWSER_TOKEN\ncwd");
  cursor.env.set("ARUV_BROWSER_TOKEN", std::string(64, 'a'));
  // Cleared first, so the "1" the child reports for it can only come from run_cursor_mcp.
  cursor.env.set("NO_COLOR", std::nullopt);
  fs::create_directories(cursor.scratch.dir() / "work");
  ProcessPool pool;
  auto output = run_cursor_mcp(cursor.scratch.path("work"), {"enable", "my server"}, pool);
  ASSERT_TRUE(output.ok()) << output.error().message;
  const std::string folder = fs::canonical(cursor.scratch.dir() / "work").string();
  // "mcp" is put before the given arguments, and "my server" arrives as one argument despite its
  // space. The token is set in this process yet unset in the child.
  EXPECT_EQ(*output, "mcp\nenable\nmy server\n1\n1\n<unset>\n" + folder + "\n");
}

// The message follows the requested direction, not the exit code, and a missing program has its
// own.
TEST(CursorCli, Failures) {
  struct Case {
    const char* script;
    bool on_path;
    std::string name;
    bool enable;
    std::string message;
  } cases[] = {
      {"exit\n1", true, "github", true, "Cursor CLI could not enable MCP servers."},
      {"exit\n2", true, "github", false, "Cursor CLI could not disable MCP servers."},
      {"", false, "github", true, "Cursor CLI was not found on PATH."},
  };
  for (const auto& c : cases) {
    FakeCursor cursor(c.script);
    if (!c.on_path) cursor.env.set("PATH", cursor.scratch.path("nothing-here"));
    ProcessPool pool;
    Status done = set_cursor_server_enabled(cursor.scratch.dir().string(), c.name, c.enable, pool);
    ASSERT_FALSE(done.ok()) << c.script;
    EXPECT_EQ(done.error().message, c.message);
  }
  FakeCursor listing("exit\n1");
  ProcessPool pool;
  auto servers = list_cursor_servers(listing.scratch.dir().string(), pool);
  ASSERT_FALSE(servers.ok());
  EXPECT_EQ(servers.error().message, "Cursor CLI could not list MCP servers.");
}

TEST(CursorCli, NameThatReadsAsAnOptionStartsNothing) {
  FakeCursor cursor("mark\n" + std::string("MARKS"));
  // The script needs the scratch folder's path, which is known only once the object exists, so the
  // one given to the constructor is replaced here.
  cursor.env.set("TEST_CHILD_SCRIPT", "mark\n" + cursor.scratch.path(""));
  ProcessPool pool;
  for (const char* name : {"-h", "--all"}) {
    Status done = set_cursor_server_enabled(cursor.scratch.dir().string(), name, true, pool);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().message, "The server name is invalid.");
  }
  // Only the fake's own folder is there: no copy of it ran and left its mark.
  EXPECT_EQ(cursor.scratch.count(""), 1u);
  // A valid name does start the child, and its mark raises the count from 1 to 2. Without this
  // step, a child that never leaves a mark would make the check above pass for the wrong reason.
  ASSERT_TRUE(set_cursor_server_enabled(cursor.scratch.dir().string(), "ok", true, pool).ok());
  EXPECT_EQ(cursor.scratch.count(""), 2u);
}

}  // namespace
}  // namespace aruv
