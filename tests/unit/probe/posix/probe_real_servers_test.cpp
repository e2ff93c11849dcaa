// The probe against real MCP servers from npm, started with node the way a definition would.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/program_lookup.h"
#include "probe/probe_server.h"
#include "support/scratch_dir.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;

fs::path server_script(const std::string& package) {
  return fs::path(ARUV_TESTS_DIR) / "node_modules" / "@modelcontextprotocol" / package / "dist" / "index.js";
}

bool has(const std::vector<std::string>& tools, const std::string& name) {
  return std::find(tools.begin(), tools.end(), name) != tools.end();
}

TEST(ProbeRealServers, EverythingAndFilesystemAreConnected) {
  if (!platform::find_program("node") || !fs::exists(server_script("server-everything")))
    GTEST_SKIP() << "node or the test peers are missing (scripts/setup.sh installs them)";
  test_support::ScratchDir root("aruv-probe-fs");

  ProcessPool pool;
  // server-everything announces a change of its tools before it answers initialize.
  ProbeTarget everything;
  everything.command = "node";
  // This server offers more than one transport; "stdio" picks the one the probe speaks.
  everything.args = {server_script("server-everything").string(), "stdio"};
  everything.cwd = root.dir().string();
  ProbeOutcome outcome = probe_stdio_server(everything, pool);
  ASSERT_EQ(outcome.state, ProbeState::Connected) << outcome.message;
  // Looks for two known names instead of comparing the full list, so the test still passes when
  // the package gains tools.
  EXPECT_TRUE(has(outcome.tools, "echo") && has(outcome.tools, "get-sum")) << testing::PrintToString(outcome.tools);

  ProbeTarget filesystem;
  filesystem.command = "node";
  // The filesystem server takes the folders it may touch as arguments. It gets only the scratch
  // folder, which is also its working directory.
  filesystem.args = {server_script("server-filesystem").string(), root.dir().string()};
  filesystem.cwd = root.dir().string();
  outcome = probe_stdio_server(filesystem, pool);
  ASSERT_EQ(outcome.state, ProbeState::Connected) << outcome.message;
  // The loop reports each absent tool by name, with the list that was received.
  for (const char* tool : {"read_text_file", "write_file", "list_directory", "list_allowed_directories"})
    EXPECT_TRUE(has(outcome.tools, tool)) << tool << " in " << testing::PrintToString(outcome.tools);
}

}  // namespace
}  // namespace aruv
