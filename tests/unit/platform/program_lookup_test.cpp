/*
 * Checks how a program name becomes the path of a file. PATH is split into absolute folders, the
 * name is turned into candidate file names, and the folders are tried in order until a candidate
 * exists. The first tables pass the search rule as an argument and the search takes a callback
 * that says which files exist, so the Windows behaviour is tested on every system. The fixture
 * then repeats the search on real files under a temporary folder, first with a given list and at
 * the end through the PATH of the process. A separate table at the end covers cutting text to a
 * byte limit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>

#include "util/limit_text.h"
#include "platform/program_lookup.h"
#include "support/env_scope.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;

using platform::SearchRule;

TEST(SearchPathDirs, OnlyAbsoluteEntriesAreSearched) {
  using Dirs = std::vector<std::string>;
  // On Windows quotes are dropped wherever they stand, and a ';' between them does not split:
  // C:\a"b"c;d gives C:\abc, and the relative d is left out. On POSIX a quote is an ordinary
  // character, so /a"x:y" is split at the colon into /a"x and y", and the second is left out as
  // relative.
  struct Case {
    const char* value;
    SearchRule rule;
    Dirs dirs;
  } cases[] = {
      {"C:\\a;\"C:\\b;c\";;D:\\d", SearchRule::Windows, {"C:\\a", "C:\\b;c", "D:\\d"}},
      {"\"C:\\Program Files\\x\"", SearchRule::Windows, {"C:\\Program Files\\x"}},
      {"C:\\a\"b\"c;d", SearchRule::Windows, {"C:\\abc"}},
      {"\\\\server\\share\\bin;C:/x", SearchRule::Windows, {"\\\\server\\share\\bin", "C:/x"}},
      // Relative, rooted without a drive, and drive-relative entries name no fixed folder.
      {"bin;.;..\\x;\\rooted;C:drive;\"\";;E:\\", SearchRule::Windows, {"E:\\"}},
      {"/usr/bin:/a;b", SearchRule::Windows, {}},
      {"", SearchRule::Windows, {}},
      {"/a::/b:", SearchRule::Posix, {"/a", "/b"}},
      {".:bin:./x:../y:/z", SearchRule::Posix, {"/z"}},
      {"/a\"x:y\"", SearchRule::Posix, {"/a\"x"}},
      {"C:\\a;D:\\b", SearchRule::Posix, {}},
      {"", SearchRule::Posix, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::search_path_dirs(c.value, c.rule), c.dirs) << c.value;
}

// Only exe, cmd, bat and com count as extensions here, in any case of letters, and such a name is
// kept exactly as typed. Another ending is part of the name, so run.ps1 becomes run.ps1.exe and
// run.ps1.cmd. POSIX adds nothing.
TEST(ProgramCandidates, BothRules) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* name;
    SearchRule rule;
    Names names;
  } cases[] = {
      {"claude", SearchRule::Windows, {"claude.exe", "claude.cmd"}},
      {"tool.CMD", SearchRule::Windows, {"tool.CMD"}},
      {"x.Bat", SearchRule::Windows, {"x.Bat"}},
      {"y.com", SearchRule::Windows, {"y.com"}},
      {"z.exe", SearchRule::Windows, {"z.exe"}},
      {"run.ps1", SearchRule::Windows, {"run.ps1.exe", "run.ps1.cmd"}},
      {"exe", SearchRule::Windows, {"exe.exe", "exe.cmd"}},
      {"claude", SearchRule::Posix, {"claude"}},
      {"tool.cmd", SearchRule::Posix, {"tool.cmd"}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::program_candidates(c.name, c.rule), c.names) << c.name;
}

// The Windows search order over a set of existing files, on every build.
TEST(SearchProgram, WindowsOrder) {
  using Files = std::set<std::string>;
  // The files of a row are the whole disk as the search sees it. A row lists the candidate that
  // must win, along with files that must lose or be ignored.
  struct Case {
    const char* name;
    const char* path;
    Files files;
    std::optional<std::string> found;
  } cases[] = {
      // .exe before .cmd in one folder; an earlier folder's .cmd before a later one's .exe.
      {"claude", "C:\\d1;C:\\d2", {"C:\\d1\\claude.cmd", "C:\\d1\\claude.exe"}, "C:\\d1\\claude.exe"},
      {"agent", "C:\\d3;C:\\d4", {"C:\\d3\\agent.cmd", "C:\\d4\\agent.exe"}, "C:\\d3\\agent.cmd"},
      // A name with one of the four extensions is looked up as it is; no other extension is tried.
      {"tool.CMD", "C:\\d4", {"C:\\d4\\tool.CMD", "C:\\d4\\tool.CMD.exe"}, "C:\\d4\\tool.CMD"},
      {"script", "C:\\d4", {"C:\\d4\\script.ps1"}, std::nullopt},
      // A quoted entry is used without its quotes, ';' inside it included; a trailing separator is kept single.
      {"other", "\"C:\\with;semicolon\"", {"C:\\with;semicolon\\other.exe"}, "C:\\with;semicolon\\other.exe"},
      {"other", "C:\\", {"C:\\other.exe"}, "C:\\other.exe"},
      // Found only through a relative or empty entry: not found.
      {"claude", "bin;;C:\\empty", {"bin\\claude.exe", "claude.exe", "\\claude.exe"}, std::nullopt},
      {"", "C:\\d1", {"C:\\d1\\.exe"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The set compares whole strings, so folder and name must be joined by exactly one backslash:
    // "C:\" and "other.exe" have to give C:\other.exe, since a doubled separator would not be
    // found.
    auto found = platform::search_program(c.name, c.path, SearchRule::Windows,
                                          [&](const std::string& p) { return c.files.count(p) > 0; });
    EXPECT_EQ(found, c.found) << c.name << " in " << c.path;
  }
}

// A fresh folder tree under the temporary directory, removed afterwards.
class ProgramLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    root_ = fs::temp_directory_path() /
            ("aruv-lookup-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             std::to_string(counter++) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The seed, counter and test name can be the same in another run, so what an aborted run left
    // behind is cleared first.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    // The error is dropped: a folder that cannot be removed must not turn a finished test into a
    // failure.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string dir(const std::string& name) {
    fs::create_directories(root_ / name);
    return (root_ / name).string();
  }
  // Creates missing parent folders, so "here/bin" works as a folder name. Without executable the
  // mode is 0600. The result is the path as the search is expected to return it.
  std::string file(const std::string& dir_name, const std::string& name, bool executable = true) {
    fs::path p = root_ / dir_name / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, executable ? fs::perms::owner_all : (fs::perms::owner_read | fs::perms::owner_write));
    return p.string();
  }
  // The separator goes before each entry but the first, which is known by the text still being
  // empty. The entries must therefore not be empty themselves.
  static std::string list(std::initializer_list<std::string> dirs) {
    std::string out;
    for (const auto& d : dirs) out += (out.empty() ? "" : std::string(1, kSeparator)) + d;
    return out;
  }

  static const bool kWindows;
  static const char kSeparator;
  fs::path root_;
};

const bool ProgramLookup::kWindows = platform::native_search_rule() == SearchRule::Windows;
// Reads kWindows, so it must stay below it: initialisers within one source file run in the order
// of the definitions.
const char ProgramLookup::kSeparator = ProgramLookup::kWindows ? ';' : ':';

TEST_F(ProgramLookup, RealFilesInPathOrder) {
  std::string d1 = dir("d1"), d2 = dir("d2"), d3 = dir("d3");
  // A folder named like the program is no match.
  fs::create_directories(root_ / "d1" / (kWindows ? "claude.exe" : "claude"));
  std::string real = file("d2", kWindows ? "claude.cmd" : "claude");
  file("d3", kWindows ? "claude.exe" : "claude");
  // The folder in d1 is passed over, and d2 wins by its place in the list. On Windows that means a
  // .cmd in d2 comes before an .exe in d3.
  EXPECT_EQ(platform::find_program_in("claude", list({d1, d2, d3})), real);
  EXPECT_EQ(platform::find_program_in("claude", list({d1})), std::nullopt);
  EXPECT_EQ(platform::find_program_in("missing", list({d1, d2, d3})), std::nullopt);
  if (kWindows) {
    // Quotes group a folder whose name holds the separator.
    std::string odd = dir("with;semicolon");
    std::string quoted = file("with;semicolon", "other.exe");
    EXPECT_EQ(platform::find_program_in("other", "\"" + odd + "\""), quoted);
  }
}

TEST_F(ProgramLookup, PosixRuleNeedsAnExecutableRegularFile) {
  if (kWindows) GTEST_SKIP() << "POSIX file modes";
  std::string d1 = dir("d1"), d2 = dir("d2");
  // A file without the execute bit does not end the search: it goes on to d2, and finds nothing
  // when d1 is the only folder.
  file("d1", "claude", /*executable=*/false);
  std::string real = file("d2", "claude");
  EXPECT_EQ(platform::find_program_in("claude", list({d1, d2})), real);
  EXPECT_EQ(platform::find_program_in("claude", list({d1})), std::nullopt);
}

// Runs a test with another current folder and returns to the old one.
class CurrentFolderScope {
 public:
  // The old folder is stored by the initialiser, which runs before the body changes to the new
  // one.
  explicit CurrentFolderScope(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~CurrentFolderScope() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST_F(ProgramLookup, RelativeAndEmptyEntriesAreNeverSearched) {
  std::string name = kWindows ? "claude.exe" : "claude";
  std::string real = file("here", name);
  file("here/bin", name);
  // The scope ends with the test body and so before TearDown, which would otherwise try to delete
  // the folder the process is standing in; Windows refuses that.
  CurrentFolderScope cwd(root_ / "here");
  // From the current folder "." would lead to here/claude and "bin" to here/bin/claude, so the
  // files are there to be found by mistake. POSIX shells also read an empty entry as the current
  // folder, hence the empty string and the lone separator.
  for (const std::string& path : {std::string(), std::string(1, kSeparator), std::string("."), std::string("bin"),
                                  std::string("./bin") + kSeparator, std::string("..") + kSeparator + "here"}) {
    EXPECT_EQ(platform::find_program_in("claude", path), std::nullopt) << path;
  }
  // The same folder written absolute is searched.
  EXPECT_TRUE(platform::find_program_in("claude", (root_ / "here").string()));
}

TEST_F(ProgramLookup, FindProgramReadsPath) {
  std::string d1 = dir("bin");
  std::string expected = file("bin", kWindows ? "claude.exe" : "claude");
  EnvScope env;
  env.set("PATH", d1);
  EXPECT_EQ(platform::find_program("claude"), expected);
  // Without a PATH nothing is searched: there is no fallback to a built-in list of folders.
  env.set("PATH", std::nullopt);
  EXPECT_EQ(platform::find_program("claude"), std::nullopt);
}

TEST(LimitText, CutsOnCharacterBoundaries) {
  const std::string ellipsis = "\xe2\x80\xa6";
  std::string a3998(3998, 'a');
  // The limit counts the bytes kept from the text, and the ellipsis of three bytes comes on top,
  // so a cut result may be longer than the limit. "héllo" is h, two bytes for é, then llo: a limit
  // of 3 keeps "hé", while a limit of 2 would split the é and so keeps only "h". Text that fits
  // gets no ellipsis.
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
