// The room left on a Windows command line, as both builds measure it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line_budget.h"

namespace aruv::platform {
namespace {

TEST(ArgumentCost, CountsQuotingAndCmdEscapes) {
  struct Case {
    std::string arg;
    size_t cost;
  } cases[] = {
      {"", 3},
      {"a%b", 13},                      // 3 characters + 7 for the percent sign + 3
      {"\xF0\x9F\x98\x80", 5},          // one character outside the BMP: a surrogate pair
      {"\xC3\xA9", 4},                  // two bytes, one UTF-16 unit
      {"a\"b\\", 9},                    // 4 + one each for the quote and the backslash + 3
      {"\xFF", 4},                      // invalid byte measured as U+FFFD
      {"exec", 7},
      {"%%", 19},
  };
  for (const auto& c : cases) EXPECT_EQ(argument_cost(c.arg), c.cost) << c.arg;
}

TEST(CommandLineBudget, LimitDependsOnTheLauncherKind) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    size_t budget;
  } cases[] = {
      // 8-byte path: 16 + 1,024 reserved.
      {"C:\\a.CMD", {}, 8191 - 1040},
      {"C:\\a.bat", {}, 8191 - 1040},
      {"C:\\a.exe", {}, 32767 - 1040},
      {"/x/codex", {}, 32767 - 1040},
      {"C:\\a.exe", {"exec", "-"}, 32767 - 1040 - 7 - 4},
      {"C:\\a.cmd", {std::string(1000, '%')}, 0},  // 8,003 + 1,040 exceeds 8,191
  };
  for (const auto& c : cases) EXPECT_EQ(command_line_budget(c.program, c.args), c.budget) << c.program;
}

TEST(CommandLineBudget, ExactlyFullLeavesNothing) {
  // 32,767 - 1,040 = 31,727 = the cost of one argument of 31,724 plain characters.
  EXPECT_EQ(command_line_budget("C:\\a.exe", {std::string(31724, 'x')}), 0u);
  EXPECT_EQ(command_line_budget("C:\\a.exe", {std::string(31723, 'x')}), 1u);
}

}  // namespace
}  // namespace aruv::platform
