/*
 * Checks how a program name becomes a path: the search path is split into folders, the name is
 * expanded to candidate file names, and find_program_in looks for a usable file among them. The
 * search rule is an argument, so the Windows rule can be tested on other systems too. The
 * ProgramLookup fixture builds real folders and files for the lookups. The last test is about
 * limit_text, which shortens text to a number of bytes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "chat/limit_text.h"
#include "chat/program_lookup.h"
#include "platform/dirs.h"
#include "platform/env.h"
#include "support/env_scope.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;

// Under the Windows rule quotes protect a semicolon and are dropped, even in the middle of an
// entry: C:\a"b"c;d gives C:\abc and d. Under the POSIX rule a quote is an ordinary character and
// every colon splits, so C:\a;D:\b falls into three parts. Both rules drop empty entries.
TEST(SplitSearchPath, BothRules) {
  using Dirs = std::vector<std::string>;
  struct Case {
    const char* value;
    SearchRule rule;
    Dirs dirs;
  } cases[] = {
      {"C:\\a;\"C:\\b;c\";;D:\\d", SearchRule::windows, {"C:\\a", "C:\\b;c", "D:\\d"}},
      {"\"C:\\Program Files\\x\"", SearchRule::windows, {"C:\\Program Files\\x"}},
      {"C:\\a\"b\"c;d", SearchRule::windows, {"C:\\abc", "d"}},
      {"/usr/bin:/a;b", SearchRule::windows, {"/usr/bin:/a", "b"}},
      {"", SearchRule::windows, {}},
      {"/a::/b:", SearchRule::posix, {"/a", "/b"}},
      {"/a\"x:y\"", SearchRule::posix, {"/a\"x", "y\""}},
      {"C:\\a;D:\\b", SearchRule::posix, {"C", "\\a;D", "\\b"}},
      {"", SearchRule::posix, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_search_path(c.value, c.rule), c.dirs) << c.value;
}

// Under the Windows rule a name ending in .exe, .com, .cmd or .bat, in any case, is kept as it is.
// Any other gets .exe and then .cmd, so run.ps1 becomes run.ps1.exe and run.ps1.cmd, and "exe"
// without a dot is no extension. The POSIX rule leaves names alone.
TEST(ProgramCandidates, BothRules) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* name;
    SearchRule rule;
    Names names;
  } cases[] = {
      {"claude", SearchRule::windows, {"claude.exe", "claude.cmd"}},
      {"tool.CMD", SearchRule::windows, {"tool.CMD"}},
      {"x.Bat", SearchRule::windows, {"x.Bat"}},
      {"y.com", SearchRule::windows, {"y.com"}},
      {"z.exe", SearchRule::windows, {"z.exe"}},
      {"run.ps1", SearchRule::windows, {"run.ps1.exe", "run.ps1.cmd"}},
      {"exe", SearchRule::windows, {"exe.exe", "exe.cmd"}},
      {"claude", SearchRule::posix, {"claude"}},
      {"tool.cmd", SearchRule::posix, {"tool.cmd"}},
  };
  for (const auto& c : cases) EXPECT_EQ(program_candidates(c.name, c.rule), c.names) << c.name;
}

// A fresh folder tree under the temporary directory, removed afterwards.
class ProgramLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static because each test gets a new fixture object; a plain member would start at 0 every
    // time.
    static std::atomic<int> counter{0};
    root_ = fs::temp_directory_path() /
            ("aruv-lookup-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             std::to_string(counter++) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the test.
    fs::remove_all(root_, ec);
  }

  std::string dir(const std::string& name) {
    fs::create_directories(root_ / name);
    return (root_ / name).string();
  }
  // Creates the folder as well if needed, and returns the full path for comparison with the
  // lookup's result. With executable false the owner keeps only read and write.
  std::string file(const std::string& dir_name, const std::string& name, bool executable = true) {
    fs::path p = root_ / dir_name / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, executable ? fs::perms::owner_all : (fs::perms::owner_read | fs::perms::owner_write));
    return p.string();
  }
  static std::string list(std::initializer_list<std::string> dirs, char sep) {
    std::string out;
    // The separator goes in front of every entry but the first: "a" and "b" with ';' give "a;b".
    for (const auto& d : dirs) out += (out.empty() ? "" : std::string(1, sep)) + d;
    return out;
  }

  fs::path root_;
};

// Folders are the outer order and candidates the inner one. d1 has both claude.exe and claude.cmd,
// and the .exe is tried first.
TEST_F(ProgramLookup, WindowsRuleOrder) {
  std::string d1 = dir("d1"), d2 = dir("d2");
  std::string exe1 = file("d1", "claude.exe");
  file("d1", "claude.cmd");
  EXPECT_EQ(find_program_in("claude", list({d1, d2}, ';'), SearchRule::windows), exe1);

  // An earlier folder's .cmd wins over a later folder's .exe.
  std::string d3 = dir("d3"), d4 = dir("d4");
  std::string cmd3 = file("d3", "agent.cmd");
  file("d4", "agent.exe");
  EXPECT_EQ(find_program_in("agent", list({d3, d4}, ';'), SearchRule::windows), cmd3);

  // A name with one of the four extensions is looked up as it is.
  std::string tool = file("d4", "tool.CMD");
  // A decoy that would be found if .exe were added to a name that already has its extension.
  file("d4", "tool.CMD.exe");
  EXPECT_EQ(find_program_in("tool.CMD", d4, SearchRule::windows), tool);

  // No other extension is tried.
  file("d4", "script.ps1");
  EXPECT_EQ(find_program_in("script", d4, SearchRule::windows), std::nullopt);
  EXPECT_EQ(find_program_in("missing", list({d1, d2, d3, d4}, ';'), SearchRule::windows), std::nullopt);
}

TEST_F(ProgramLookup, WindowsRuleQuotedEntryAndDirectoryNamedLikeTheProgram) {
  // Without quotes the semicolon in this name would split the entry into two folders that do not
  // exist.
  std::string d1 = dir("with;semicolon"), d2 = dir("d2");
  fs::create_directories(root_ / "with;semicolon" / "claude.exe");  // a folder, not a program
  std::string real = file("d2", "claude.cmd");
  EXPECT_EQ(find_program_in("claude", "\"" + d1 + "\";\"" + d2 + "\"", SearchRule::windows), real);

  // The lookup above would also succeed if the quoted folder were skipped. A real program in it
  // shows that it is searched.
  std::string quoted = file("with;semicolon", "other.exe");
  EXPECT_EQ(find_program_in("other", "\"" + d1 + "\"", SearchRule::windows), quoted);
}

TEST_F(ProgramLookup, PosixRuleNeedsAnExecutableRegularFile) {
  if (platform::native_search_rule() != SearchRule::posix) GTEST_SKIP() << "POSIX file modes";
  std::string d1 = dir("d1"), d2 = dir("d2"), d3 = dir("d3");
  // d1 has a file without the execute bit and d2 a folder of the same name. Both must be passed
  // over to reach d3.
  file("d1", "claude", /*executable=*/false);
  fs::create_directories(root_ / "d2" / "claude");
  std::string real = file("d3", "claude");
  file("d3", "claude.exe");
  EXPECT_EQ(find_program_in("claude", list({d1, d2, d3}, ':'), SearchRule::posix), real);
  EXPECT_EQ(find_program_in("claude", list({d1, d2}, ':'), SearchRule::posix), std::nullopt);

  // A relative PATH entry gives an absolute result.
  fs::path relative = fs::relative(root_ / "d3", fs::current_path());
  auto found = find_program_in("claude", relative.string(), SearchRule::posix);
  ASSERT_TRUE(found);
  EXPECT_TRUE(platform::is_absolute_path(*found));
  // Compares the files instead of the text, since an absolute path made from a relative one can be
  // spelled differently.
  EXPECT_TRUE(fs::equivalent(*found, real));
}

TEST_F(ProgramLookup, FindProgramReadsPath) {
  std::string d1 = dir("bin");
  bool windows = platform::native_search_rule() == SearchRule::windows;
  std::string expected = file("bin", windows ? "claude.exe" : "claude");
  EnvScope env;
  env.set("PATH", d1);
  EXPECT_EQ(find_program("claude"), expected);
  // PATH is read again on each call, so this change takes effect at once. With no PATH there are
  // no default folders to fall back on.
  env.set("PATH", std::nullopt);
  EXPECT_EQ(find_program("claude"), std::nullopt);
}

// The limit counts the bytes of text that are kept, and the ellipsis comes on top. In
// "h\xc3\xa9llo" the accented letter fills bytes 2 and 3, so a limit of 3 keeps it and a limit of
// 2 leaves only the h. Text that fits, the empty one included, gets no ellipsis.
TEST(LimitText, CutsOnCharacterBoundaries) {
  const std::string ellipsis = "\xe2\x80\xa6";
  std::string a3998(3998, 'a');
  struct Case {
    std::string text;
    size_t limit;
    std::string out;
  } cases[] = {
      {a3998 + "\xe2\x82\xac", 4000, a3998 + ellipsis},  // 4,001 bytes: the euro sign does not fit
      {a3998 + "ab", 4000, a3998 + "ab"},                // exactly 4,000 bytes
      {"", 0, ""},
      {"abc", 0, ellipsis},
      {"\xc3\xa9", 1, ellipsis},
      {"h\xc3\xa9llo", 3, "h\xc3\xa9" + ellipsis},
      {"h\xc3\xa9llo", 2, "h" + ellipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(limit_text(c.text, c.limit), c.out) << c.text.size() << " " << c.limit;
}

}  // namespace
}  // namespace aruv
