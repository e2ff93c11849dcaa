/*
 * Runs probe_stdio_server against a scripted child process and checks the state, tool names and
 * message that come back. stand_in turns a list of lines into arguments of the test child, so a
 * test writes the server's half of the conversation in advance. The prepared answers must carry
 * the ids the probe will use: 1 for initialize, then 2 and up for the tool pages. Other tests
 * cover the server's environment, how its command is found, what is left running afterwards and
 * the JSON form of an outcome.
 */
#include "probe/probe_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/program_files.h"
#include "support/env_scope.h"
#include "support/scratch_dir.h"
#include "support/test_child.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ScratchDir;

// The answer to initialize. It uses up id 1, which is why the tool pages in these tests start at
// id 2.
constexpr const char* kInitialized = R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18"}})";

// Builds the answer with one page of tools. nextCursor is written only when it is not empty, and
// its absence ends the listing: tools_page(2, {"echo"}, "c1") makes the probe go on to id 3,
// tools_page(2, {"echo"}) does not.
std::string tools_page(int id, const std::vector<std::string>& names, const std::string& next_cursor = "") {
  Json tools = Json::array();
  for (const auto& name : names) tools.push_back(Json{{"name", name}, {"inputSchema", {{"type", "object"}}}});
  Json result = {{"tools", tools}};
  if (!next_cursor.empty()) result["nextCursor"] = next_cursor;
  return dump_json(Json{{"id", id}, {"jsonrpc", "2.0"}, {"result", result}});
}

// Built with += : mingw's gcc warns wrongly about "p" + std::to_string(n).
std::string numbered(const char* prefix, int n) {
  std::string name = prefix;
  name += std::to_string(n);
  return name;
}

// A stand-in server: the test child printing its answers up front (the probe reads them in order
// whatever it sent), then staying alive until it is killed.
ProbeTarget stand_in(std::vector<std::string> lines, bool stay = true) {
  ProbeTarget target;
  target.command = test_support::test_child();
  target.cwd = fs::current_path().string();
  // Each line becomes two arguments, so {"a", "b"} turns into line a line b. Tests that insert
  // further arguments rely on these pairs.
  for (auto& line : lines) {
    target.args.push_back("line");
    target.args.push_back(std::move(line));
  }
  // Without the sleep the child exits after its last line, which is how the case of a server that
  // stops early is made.
  if (stay) target.args.insert(target.args.end(), {"sleep", "600000"});
  return target;
}

TEST(ProbeServer, Conversations) {
  std::vector<std::string> three_hundred;
  for (int i = 0; i < 300; ++i) three_hundred.push_back(numbered("t", i));
  std::vector<std::string> endless;  // a page of one tool with a cursor, for ids 2 to 18
  // Ids 2 to 18 make 17 pages, one more than the probe may read. If the page limit slipped, p18
  // would turn up in the result.
  for (int id = 2; id <= 18; ++id) endless.push_back(tools_page(id, {numbered("p", id)}, "more"));
  endless.insert(endless.begin(), kInitialized);
  std::vector<std::string> first_sixteen;
  // The names on pages 2 to 17, which are the 16 pages that count.
  for (int id = 2; id <= 17; ++id) first_sixteen.push_back(numbered("p", id));

  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool stay;
    ProbeState state;
    std::vector<std::string> tools;
    std::string message;
  } cases[] = {
      {"log lines and other messages before the answers",
       {"starting up...", "{not json", R"({"jsonrpc":"2.0","method":"notifications/message","params":{}})",
        R"({"jsonrpc":"2.0","id":1,"method":"roots/list"})",  // the server's own request with our id
        R"({"jsonrpc":"2.0","id":"1","result":{}})",           // a string id is not ours
        kInitialized, tools_page(2, {"echo", "add"}, "c1"), tools_page(3, {"third"})},
       true, ProbeState::Connected, {"echo", "add", "third"}, ""},
      {"a cursor that is not a string ends the listing",
       {kInitialized, R"({"jsonrpc":"2.0","id":2,"result":{"tools":[{"name":"a"},{"name":7},{}],"nextCursor":5}})"},
       true, ProbeState::Connected, {"a"}, ""},
      {"300 tools on one page: 256 kept, no second page",
       {kInitialized, tools_page(2, three_hundred, "more"), tools_page(3, {"never"})},
       true, ProbeState::Connected, std::vector<std::string>(three_hundred.begin(), three_hundred.begin() + 256), ""},
      {"a cursor without end: 16 pages", endless, true, ProbeState::Connected, first_sixteen, ""},
      {"initialize answered with an error",
       {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"no"}})"}, true, ProbeState::Failed, {},
       "The server returned an error."},
      {"a result that is not an object", {R"({"jsonrpc":"2.0","id":1,"result":[]})"}, true, ProbeState::Failed, {},
       "The server returned an invalid response."},
      {"tools that are not a list", {kInitialized, R"({"jsonrpc":"2.0","id":2,"result":{"tools":{}}})"}, true,
       ProbeState::Failed, {}, "The server returned an invalid tool list."},
      {"the server exits before it answers", {"hello"}, false, ProbeState::Failed, {},
       "The server stopped or sent too much output before it answered."},
      {"no answer in time", {"just logging"}, true, ProbeState::Failed, {},
       "The server did not answer within 30 seconds."},
  };
  for (const auto& c : cases) {
    ProcessPool pool;
    // The timeout is cut to 2s so that the case without an answer ends soon. The message is fixed
    // text and still speaks of 30 seconds.
    ProbeOutcome outcome = probe_stdio_server(stand_in(c.lines, c.stay), pool, 2s);
    EXPECT_EQ(outcome.state, c.state) << c.name;
    EXPECT_EQ(outcome.tools, c.tools) << c.name;
    EXPECT_EQ(outcome.message, c.message) << c.name;
    // The slot must be free again by the time the probe returns, after a failure as well as after
    // a success.
    EXPECT_EQ(pool.active(), 0u) << c.name;
  }
}

// A tool name may hold 128 bytes; a longer one is cut on a character boundary and gets an
// ellipsis. Secrets of the target are replaced inside the name, and the text around them stays.
TEST(ProbeServer, ToolNamesAreCutAndSecretsHidden) {
  // The accented name is escaped in the JSON: a Windows child reads its arguments in the ANSI code page.
  std::string page = tools_page(2, {"query_sk-live-4f9a8b7c6d", std::string(200, 'n'), std::string(127, 'e') + "@"});
  // The "@" only marks the place. It is swapped for the escape of an accented letter after the
  // page has been dumped, as a backslash put in earlier would itself be escaped.
  page.replace(page.find("e@"), 2, "e\\u00e9");
  ProbeTarget target = stand_in({kInitialized, page});
  target.secrets.insert("sk-live-4f9a8b7c6d");
  ProcessPool pool;
  ProbeOutcome outcome = probe_stdio_server(target, pool, 5s);
  ASSERT_EQ(outcome.state, ProbeState::Connected) << outcome.message;
  // The 200 n's are cut to 128. The accented letter would take bytes 128 and 129, so the third
  // name falls back to its 127 e's.
  EXPECT_EQ(outcome.tools, (std::vector<std::string>{"query_[redacted]", std::string(128, 'n') + "\xe2\x80\xa6",
                                                     std::string(127, 'e') + "\xe2\x80\xa6"}));
}

TEST(ProbeServer, EnvironmentOfTheServer) {
  EnvScope env;
  env.set("ARUV_BROWSER_TOKEN", std::string(64, 'f'));
  env.set("PROBE_KEPT", "ours");
  env.set("PROBE_REMOVED", "ours");
  // The child replaces each ${NAME} with the variable's value, or with <unset>, before it prints
  // the line. The tool names therefore report the environment the server really got.
  const std::string tool_line =
      R"({"jsonrpc":"2.0","id":2,"result":{"tools":[{"name":"${ARUV_BROWSER_TOKEN}"},{"name":"${PROBE_KEPT}"},)"
      R"({"name":"${PROBE_REMOVED}"},{"name":"${PROBE_SET}"}]}})";
  auto target_with = [&](std::vector<std::pair<std::string, std::string>> vars) {
    ProbeTarget target = stand_in({kInitialized});
    // Position 2 is right after the "line" pair that answers initialize and before "sleep". Placed
    // later, the answer with id 2 would not be printed in time.
    target.args.insert(target.args.begin() + 2, {"expand", tool_line});
    target.env = std::move(vars);
    target.remove_env = {"PROBE_REMOVED"};
    return target;
  };
  ProcessPool pool;
  ProbeOutcome inherited = probe_stdio_server(target_with({{"PROBE_SET", "set"}}), pool, 5s);
  // The program's own ARUV_BROWSER_TOKEN is held back, other variables are inherited, and
  // remove_env takes out PROBE_REMOVED.
  EXPECT_EQ(inherited.tools, (std::vector<std::string>{"<unset>", "ours", "<unset>", "set"})) << inherited.message;
  ProbeOutcome given = probe_stdio_server(target_with({{"ARUV_BROWSER_TOKEN", "its own"}}), pool, 5s);
  // A definition that sets ARUV_BROWSER_TOKEN itself does get its value through. PROBE_SET is
  // unset here because this target does not define it.
  EXPECT_EQ(given.tools, (std::vector<std::string>{"its own", "ours", "<unset>", "<unset>"})) << given.message;
}

TEST(ProbeServer, CommandsAreFoundWhereTheDefinitionSays) {
  const bool windows = platform::native_search_rule() == platform::SearchRule::Windows;
  ScratchDir scratch("aruv-probe");
  fs::create_directories(scratch.dir() / "defs" / "bin");
  fs::create_directories(scratch.dir() / "path");
  fs::copy_file(test_support::test_child(), scratch.dir() / "defs" / "bin" / (windows ? "server.exe" : "server"));
  fs::copy_file(test_support::test_child(), scratch.dir() / "path" / (windows ? "onpath.exe" : "onpath"));
  EnvScope env;
  // PATH holds this one folder only, so "onpath" can be found by its bare name and "server"
  // cannot.
  env.set("PATH", scratch.path("path"));

  struct Case {
    std::string command;
    std::string cwd;
    bool found;
  } cases[] = {
      {"bin/server", scratch.path("defs"), true},
      {windows ? "bin\\server" : "bin/server", scratch.path("defs"), true},
      {"bin/server", scratch.path("path"), false},  // relative to the definition's folder only
      {(scratch.dir() / "defs" / "bin" / "server").string(), scratch.path("path"), true},
      {"onpath", scratch.path("defs"), true},
      {"server", scratch.path("defs"), false},  // a bare name is looked up on PATH only
      {"", scratch.path("defs"), false},
  };
  for (const auto& c : cases) {
    ProbeTarget target = stand_in({kInitialized, tools_page(2, {"ok"})});
    // Only the command and its folder change; the scripted answers from stand_in stay.
    target.command = c.command;
    target.cwd = c.cwd;
    ProcessPool pool;
    ProbeOutcome outcome = probe_stdio_server(target, pool, 5s);
    if (c.found) {
      EXPECT_EQ(outcome.tools, std::vector<std::string>{"ok"}) << c.command << " " << outcome.message;
    } else {
      EXPECT_EQ(outcome.message, "The command was not found.") << c.command;
    }
  }
}

TEST(ProbeServer, ServerTreeIsGoneAfterwards) {
  ScratchDir scratch("aruv-probe");
  const std::string log = scratch.path("pids");
  ProbeTarget target = stand_in({"never answering"});
  // These go in front so that the child has logged its own pid and its grandchild's before it
  // sleeps. A file is used because the child's output is read by the probe.
  target.args.insert(target.args.begin(), {"log", log, "pid", "grandchild"});
  ProcessPool pool;
  ProbeOutcome outcome = probe_stdio_server(target, pool, 500ms);
  EXPECT_EQ(outcome.message, "The server did not answer within 30 seconds.");
  auto pids = test_support::logged_pids(log);
  ASSERT_EQ(pids.size(), 2u);
  // Polls, since a killed process can take a moment to disappear.
  for (uint32_t pid : pids) EXPECT_TRUE(test_support::wait_gone(pid)) << pid;
}

// With the pool shut down no slot can be had, and the probe reports that in its own words instead
// of the pool's.
TEST(ProbeServer, RefusedWhenThePoolIsShuttingDown) {
  ProcessPool pool;
  pool.shutdown();
  ProbeOutcome outcome = probe_stdio_server(stand_in({}), pool, 5s);
  EXPECT_EQ(outcome.state, ProbeState::Failed);
  EXPECT_EQ(outcome.message, "Cannot check the server right now. Try again shortly.");
}

// Compares exact text: keys come out in alphabetical order, and an empty message or tool list is
// still written.
TEST(ProbeServer, ResultJson) {
  EXPECT_EQ(dump_json(probe_result_json("global:x", "ab12", unchecked_probe())),
            R"({"fingerprint":"ab12","id":"global:x","message":"Checked by the agent when it runs.","state":"unchecked","tools":[]})");
  EXPECT_EQ(dump_json(probe_result_json("w", "f", ProbeOutcome{ProbeState::Connected, {"a", "b"}, ""})),
            R"({"fingerprint":"f","id":"w","message":"","state":"connected","tools":["a","b"]})");
}

}  // namespace
}  // namespace aruv
