/*
 * Runs choose_run_mode over a table of argument lists, where letter case, exact spelling and the
 * number of arguments decide the mode, and anything unrecognised falls to Usage.
 */
#include <gtest/gtest.h>

#include "main/run_mode.h"

namespace aruv {
namespace {

TEST(RunMode, ChosenFromArgumentsOnly) {
  struct Case {
    std::vector<std::string> args;
    RunMode mode;
  } cases[] = {
      {{}, RunMode::NativeHost},
      {{"native"}, RunMode::NativeHost},
      {{"native", "extra"}, RunMode::NativeHost},
      {{"chrome-extension://abcdefghijklmnop/", "--parent-window=0"}, RunMode::NativeHost},
      {{"chrome-extension://"}, RunMode::NativeHost},
      {{"chrome-extension:/"}, RunMode::Usage},
      {{"mcp"}, RunMode::McpRelay},
      {{"mcp", "extra"}, RunMode::Usage},
      {{"MCP"}, RunMode::Usage},
      {{"--version"}, RunMode::Version},
      {{"--version", "extra"}, RunMode::Usage},
      {{"Native"}, RunMode::Usage},
  };
  // The empty list has no first argument to print, so the failure message checks for that before
  // indexing.
  for (const auto& c : cases) EXPECT_EQ(choose_run_mode(c.args), c.mode) << (c.args.empty() ? "" : c.args[0]);
}

}  // namespace
}  // namespace aruv
