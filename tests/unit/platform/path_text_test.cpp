/*
 * Checks the text-only path helpers: splitting search lists, removing Windows extended prefixes,
 * and deciding whether and how a path lies below a root. The platform is chosen by the function
 * called or by the separators passed in, so Windows rules are tested on any system. No path here
 * has to exist.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/path_text.h"

namespace aruv {
namespace {

using Parts = std::optional<std::vector<std::string>>;
using platform::path_within;
using platform::split_path_list_posix;
using platform::split_path_list_windows;
using platform::strip_extended_prefix;
using Strings = std::vector<std::string>;

// On Windows quotes protect a semicolon and are removed, so "C:\x;y" in quotes stays one entry.
// The POSIX rule gives quotes no meaning and keeps them. Both keep empty entries, and an empty
// Windows list yields one empty entry rather than none.
TEST(PathText, SplitsListsByEachPlatformsRule) {
  EXPECT_EQ(split_path_list_windows(R"(C:\a;D:\b)"), (Strings{R"(C:\a)", R"(D:\b)"}));
  EXPECT_EQ(split_path_list_windows(R"("C:\x;y";D:\b)"), (Strings{R"(C:\x;y)", R"(D:\b)"}));
  EXPECT_EQ(split_path_list_windows(R"(C:\a;;"")"), (Strings{R"(C:\a)", "", ""}));
  EXPECT_EQ(split_path_list_windows(""), (Strings{""}));
  EXPECT_EQ(split_path_list_posix("/a:/b c::/d"), (Strings{"/a", "/b c", "", "/d"}));
  EXPECT_EQ(split_path_list_posix(R"("/a":/b)"), (Strings{R"("/a")", "/b"}));
}

// Drive and UNC forms have an equivalent short spelling, and UNC regains its two leading
// backslashes. A volume name has none, so its prefix must stay.
TEST(PathText, StripsExtendedPrefixes) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"(\\?\C:\data\x.txt)", R"(C:\data\x.txt)"},
      {R"(\\?\UNC\server\share\x.txt)", R"(\\server\share\x.txt)"},
      {R"(\\?\Volume{0f}\x)", R"(\\?\Volume{0f}\x)"},
      {R"(C:\data)", R"(C:\data)"},
      {"/home/u/x", "/home/u/x"},
  };
  for (auto c : cases) EXPECT_EQ(strip_extended_prefix(c.in), c.out) << c.in;
}

// A plain prefix test would put C:\database inside C:\data, so the match must end at a separator
// or at the end of the path. The root counts as within itself, a trailing separator on the root
// changes nothing, and an empty root contains nothing.
TEST(PathText, ContainmentIsByWholeComponents) {
  struct {
    const char* root;
    const char* path;
    const char* seps;
    bool within;
  } cases[] = {
      {R"(C:\data)", R"(C:\data\x)", "\\/", true},
      {R"(C:\data\)", R"(C:\data\x)", "\\/", true},
      {R"(C:\data)", R"(C:\database\x)", "\\/", false},
      {R"(C:\data)", R"(C:\data)", "\\/", true},
      {R"(C:\)", R"(C:\x\y)", "\\/", true},
      {R"(C:\data)", R"(D:\data\x)", "\\/", false},
      {R"(\\server\share)", R"(\\server\share\x)", "\\/", true},
      {R"(\\server\share)", R"(\\server\shared\x)", "\\/", false},
      {"/data", "/data/x", "/", true},
      {"/data", "/database/x", "/", false},
      {"/data", "/dat", "/", false},
      {"/", "/x", "/", true},
      {"", "/x", "/", false},
  };
  for (auto c : cases) EXPECT_EQ(path_within(c.root, c.path, c.seps), c.within) << c.root << " " << c.path;
}

// The components a no-link walk opens one by one below a workspace folder.
TEST(PartsBelow, ComponentsBetweenTheRootAndThePath) {
  // Agrees with path_within on what is outside, but also refuses any "..", because a walk that
  // opens names one by one could climb out through it. Repeated separators and "." add no names,
  // so "/ws/.claude//skills/./a/" gives three.
  struct Case {
    const char* root;
    const char* path;
    const char* separators;
    Parts parts;
  } cases[] = {
      {"/ws", "/ws/.claude/skills", "/", std::vector<std::string>{".claude", "skills"}},
      {"/ws/", "/ws/.claude//skills/./a/", "/", std::vector<std::string>{".claude", "skills", "a"}},
      {"/ws", "/ws", "/", std::vector<std::string>{}},
      {"/", "/etc/x", "/", std::vector<std::string>{"etc", "x"}},
      {"/ws", "/wsx/a", "/", std::nullopt},
      {"/ws", "/other/a", "/", std::nullopt},
      {"/ws", "/ws/a/../../etc", "/", std::nullopt},
      {"C:\\ws", "C:\\ws\\.claude/skills\\x", "\\/", std::vector<std::string>{".claude", "skills", "x"}},
      {"C:\\", "C:\\.codex\\config.toml", "\\/", std::vector<std::string>{".codex", "config.toml"}},
      {"\\\\server\\share\\ws", "\\\\server\\share\\ws\\.cursor", "\\/", std::vector<std::string>{".cursor"}},
      {"C:\\ws", "C:\\ws\\..\\x", "\\/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::parts_below(c.root, c.path, c.separators), c.parts) << c.root << " " << c.path;
}

}  // namespace
}  // namespace aruv
