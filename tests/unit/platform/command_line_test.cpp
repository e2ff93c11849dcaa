// Arguments for .cmd and .bat launchers: cmd.exe reads the line first, then the program the
// batch file starts splits it again by the usual argv rule, where a backslash before a quote
// escapes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/command_line_budget.h"
#include "platform/process.h"
#include "platform/program_files.h"
#include "support/test_child.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;

TEST(BatchQuoting, BackslashesBeforeAQuoteOrTheClosingQuoteAreDoubled) {
  struct {
    std::string arg;
    std::string quoted;
  } cases[] = {
      {R"(D:\)", R"("D:\\")"},
      {R"(C:\dir with space\\)", R"("C:\dir with space\\\\")"},
      {R"(a\b\c)", R"("a\b\c")"},
      {R"(a\"b)", R"("a\\""b")"},
      {R"(a\\"b)", R"("a\\\\""b")"},
      {R"({"cwd":"C:\\"})", R"("{""cwd"":""C:\\\\""}")"},
      {R"(\\server\share\)", R"("\\server\share\\")"},
      {R"(100%\)", R"("100%%cd:~,%\\")"},
  };
  for (const auto& c : cases) {
    auto quoted = platform::quote_cmd_argument(c.arg);
    ASSERT_TRUE(quoted) << c.arg;
    EXPECT_EQ(*quoted, c.quoted) << c.arg;
  }
}

TEST(BatchQuoting, TheCostCoversTheQuotedArgumentAndItsSpace) {
  const std::string arguments[] = {
      R"(D:\)", R"(\\\)", R"(\"\"\")", R"(a\\\"%b%\)", R"(""")", "%%%", R"({"cwd":"C:\\","x":"\\"})", "plain",
  };
  for (const std::string& arg : arguments) {
    auto quoted = platform::quote_cmd_argument(arg);
    ASSERT_TRUE(quoted) << arg;
    EXPECT_LE(quoted->size() + 1, platform::argument_cost(arg)) << arg;
  }
}

// A real cmd.exe runs a batch file that starts a program printing the arguments it received.
TEST(BatchQuoting, TheProgramBehindTheBatchFileGetsEachArgumentWhole) {
  if (platform::native_search_rule() != platform::SearchRule::Windows) GTEST_SKIP() << "cmd.exe runs .cmd launchers";
  fs::path dir = fs::temp_directory_path() / ("aruv-batch-argv-" + std::to_string(platform::current_process_id()));
  fs::create_directories(dir);
  fs::path script = dir / "agent.cmd";
  // "args" prints what the child was given; "exit 0" ends it before it reads the rest as commands.
  std::ofstream(script, std::ios::binary) << "@\"" << test_support::test_child() << "\" args exit 0 %*\r\n";
  const std::vector<std::string> args = {
      "--cd", R"(D:\)", "next", R"(C:\dir with space\\)", R"(a\b)", R"({"cwd":"C:\\"})", R"(say "hi")", "last",
  };
  platform::ProcessSpec launch;
  launch.program = script.string();
  launch.args = args;
  launch.stdout_mode = platform::StdioMode::Pipe;
  auto process = platform::Process::spawn(launch);
  ASSERT_TRUE(process) << process.error().message;
  auto pipes = process->take_pipes();
  std::string out = test_support::read_all(*pipes.stdout_pipe);
  std::vector<std::string> lines;
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  std::vector<std::string> expected = {"args", "exit", "0"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(lines, expected) << out;
  for (;;) {
    auto seen = process->wait_for(std::chrono::seconds(60));
    ASSERT_TRUE(seen) << seen.error().message;
    if (*seen) {
      EXPECT_TRUE((*seen)->success());
      break;
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace aruv
