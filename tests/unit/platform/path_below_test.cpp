/*
 * Checks parts_below, which turns a path under a root into the list of names still to be opened,
 * purely from the text and a given set of separator characters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/path_text.h"

namespace aruv {
namespace {

using Parts = std::optional<std::vector<std::string>>;

// The components a no-link walk opens one by one below a workspace folder.
TEST(PartsBelow, ComponentsBetweenTheRootAndThePath) {
  // An empty list means the path is the root itself, while nullopt means it is not below it. Empty
  // and "." components are dropped, but ".." is refused outright. "/wsx/a" fails for "/ws" because
  // the root must end at a component boundary.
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
