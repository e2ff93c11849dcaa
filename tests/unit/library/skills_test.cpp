/*
 * Checks how skill descriptions are pulled out of Markdown text and how folders of skills and
 * commands become library entries. The first tests pass strings straight to the text helpers. The
 * rest write small trees under a temporary root, run the scanners over them and compare the ids,
 * descriptions and problems gathered in one AgentLibrary. Successive scans add to that same
 * library, so their order decides which entry keeps an id.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "library/front_matter.h"
#include "library/load.h"
#include "library/skills.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;

TEST(SkillDescription, FrontMatterForms) {
  // Each row pairs a whole file text with the description expected from it, where an empty string
  // means none was found. In the folded rows a single line break becomes a space and a blank line
  // becomes one newline, so "Folded", "lines", blank, "new paragraph" gives "Folded lines\nnew
  // paragraph". A double-quoted value with an unknown escape loses its quotes but keeps the
  // backslash, while an unclosed quote stays in the text.
  struct Case {
    const char* text;
    const char* description;
  } cases[] = {
      {"---\nname: x\ndescription: Plain words\n---\nbody", "Plain words"},
      {"---  \r\ndescription:   padded  \r\n---", "padded"},
      {"---\ndescription: cut # comment\n---", "cut"},
      {"---\ndescription: no#comment\n---", "no#comment"},
      {"---\ndescription: first\n  second\n\tthird\nname: x\n---", "first second third"},
      {"---\ndescription: >\n  Folded\n  lines\n\n  new paragraph\n---", "Folded lines\nnew paragraph"},
      {"---\ndescription: >\n  Two\n  lines\n---", "Two lines"},
      {"---\ndescription: |\n  Two\n  lines\n---", "Two\nlines"},
      // A line shorter than the first line's indentation counts as empty.
      {"---\ndescription: >-\n    deep\n  x\n    more\n---", "deep\nmore"},
      {"---\ndescription: >\n  a\n    indented\n  b\n---", "a\n  indented\nb"},
      // Indentation is counted in characters: a line indented with U+3000 loses whole characters.
      {"---\ndescription: |\n  a\n \u3000b\n---", "a\nb"},
      {"---\ndescription: \"Say \\\"hi\\\" \\u00e9\" # x\n---", "Say \"hi\" \u00e9"},
      {"---\ndescription: \"bad \\q escape\"\n---", "bad \\q escape"},
      {"---\ndescription: \"unclosed\n---", "\"unclosed"},
      {"---\ndescription: 'it''s here' trailing\n---", "it's here"},
      {"---\ndescription: 'open\n---", "'open"},
      {"---\nname: x\n---\ndescription: after the end\n", ""},
      {"---\nname: x\n...\ndescription: after the end\n", ""},
      {"no front matter\ndescription: x\n", ""},
      {"---\n  description: indented key\n---", ""},
      {"---\ndescription:\n---", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(skill_description(c.text), c.description) << c.text;
}

TEST(SkillDescription, AtMost300Characters) {
  std::string snowmen;
  // Each snowman takes three bytes in UTF-8, so the cut at 300 characters must leave 900 bytes. A
  // limit counted in bytes would keep only 100 of them.
  for (int i = 0; i < 400; ++i) snowmen += "\u2603";
  const std::string description = skill_description("---\ndescription: " + snowmen + "\n---");
  EXPECT_EQ(description.size(), 300u * 3u);
  // The blank line and the "---" line are passed over, and the heading marks are dropped from the
  // line that is returned.
  EXPECT_EQ(first_text_line("\n---\n## Deploy the app\nmore"), "Deploy the app");
  EXPECT_EQ(first_text_line("   \n"), "");
}

// Gives each test its own directory tree and a context whose home is the root of that tree, which
// is why reported problem paths begin with "~/".
class SkillFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("aruv-skills-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears whatever an interrupted run left under the same test name, since stray folders would
    // show up as extra skills.
    fs::remove_all(root_);
    fs::create_directories(root_);
    context_.agent = AgentId::Cursor;
    context_.style = native_path_style();
    context_.home = root_.string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates the parent folders first, so a test can name a nested file directly. Binary mode keeps
  // the byte counts exact on Windows, which the size limit cases depend on, and the temporary
  // stream closes at the end of its statement, before a scan reads the file.
  void write(const fs::path& relative, const std::string& bytes) {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Uses the platform's own separators, to match the native path style set in the context.
  std::string folder(const char* relative) { return (root_ / relative).make_preferred().string(); }

  fs::path root_;
  LibraryContext context_;
};

TEST_F(SkillFolders, EntriesNamesAndLimits) {
  // Written before alpha, yet expected after it: the result must come out in name order, not
  // creation order.
  write("skills/beta/SKILL.md", "---\ndescription: b\n---");
  write("skills/alpha/SKILL.md", "---\ndescription: a\n---");
  write("skills/.hidden-notes/SKILL.md", "---\ndescription: h\n---");
  write("skills/_under/SKILL.md", "x");
  write("skills/bad name/SKILL.md", "x");
  // One character over the longest accepted name; the 64-character name below is the longest that
  // passes.
  write("skills/" + std::string(65, 'l') + "/SKILL.md", "x");
  write("skills/" + std::string(64, 'k') + "/SKILL.md", "x");
  write("skills/my.skill/SKILL.md", "x");
  write("skills/file.md", "not a folder");
  write("skills/no-skill/README.md", "x");
  // One byte over 64 KB (65536), so it is reported as a problem, while the file of exactly 65536
  // bytes loads.
  write("skills/big/SKILL.md", std::string(65537, 'x'));
  write("skills/exact/SKILL.md", std::string(65536, 'x'));
  // A lone E9 byte is Latin-1 for é but an incomplete sequence in UTF-8.
  write("skills/latin1/SKILL.md", "caf\xE9");
  AgentLibrary library;
  scan_skill_folder(library, context_, folder("skills"), ConfigScope::Global);
  // A folder that does not exist adds neither skills nor a problem, so the problem count below
  // stays at two.
  scan_skill_folder(library, context_, folder("missing"), ConfigScope::Global);
  std::vector<std::string> ids;
  for (const auto& s : library.skills) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"global:alpha", "global:beta", "global:exact", "global:" + std::string(64, 'k'),
                                           "global:my.skill"}));
  EXPECT_EQ(library.skills[0].description, "a");
  EXPECT_FALSE(library.skills[0].is_command);
  // Unusable names and folders without SKILL.md are skipped silently; only the oversized and the
  // badly encoded file are reported.
  ASSERT_EQ(library.problems.size(), 2u);
  EXPECT_EQ(library.problems[0].path, "~/skills/big/SKILL.md");
  EXPECT_EQ(library.problems[0].kind, "skills");
  EXPECT_EQ(library.problems[0].message, "Cannot read SKILL.md. It must be a UTF-8 file of at most 64 KB.");
  EXPECT_EQ(library.problems[1].path, "~/skills/latin1/SKILL.md");
  // my.skill is the one loaded name with a dot, so five entries become four.
  drop_dotted_skills(library);
  EXPECT_EQ(library.skills.size(), 4u);
}

TEST_F(SkillFolders, CommandsAndScopes) {
  write("ws/commands/deploy.md", "# Deploy the app\n\nSteps");
  write("ws/commands/fm.md", "---\ndescription: From front matter\n---\n# Heading");
  write("ws/commands/upper.MD", "x");
  write("ws/commands/dot.ted.md", "x");
  write("ws/commands/notes.txt", "x");
  write("ws/commands/big.md", std::string(65537, '#'));
  write("ws/skills/deploy/SKILL.md", "---\ndescription: skill\n---");
  write("home/skills/deploy/SKILL.md", "---\ndescription: global\n---");
  AgentLibrary library;
  // Commands are scanned before the skills of the same workspace, so the command keeps
  // "workspace:deploy" and the skill of that name is left out. The global deploy survives because
  // the scope is part of the id.
  scan_command_folder(library, context_, folder("ws/commands"), ConfigScope::Workspace);
  scan_skill_folder(library, context_, folder("ws/skills"), ConfigScope::Workspace);
  scan_skill_folder(library, context_, folder("home/skills"), ConfigScope::Global);
  scan_command_folder(library, context_, folder("nowhere"), ConfigScope::Global);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& s : library.skills) got.emplace_back(s.id, s.description);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"workspace:deploy", "Deploy the app"},
                                                                    {"workspace:fm", "From front matter"},
                                                                    {"global:deploy", "global"}}));
  EXPECT_TRUE(library.skills[0].is_command);
  // A command's text is the .md file itself, whereas a skill's text is the SKILL.md inside its
  // folder.
  EXPECT_EQ(skill_text_path(library.skills[0], context_.style), folder("ws/commands/deploy.md"));
  EXPECT_EQ(skill_text_path(library.skills[2], context_.style), (root_ / "home/skills/deploy/SKILL.md").make_preferred().string());
  // Unlike an oversized SKILL.md, the oversized big.md is passed over without a problem.
  EXPECT_TRUE(library.problems.empty());
}

TEST_F(SkillFolders, TwoHundredSkillsAtMost) {
  for (int i = 0; i < 210; ++i) {
    char name[8];
    // Zero padding makes name order equal number order, so the 200 entries kept run from s000 to
    // s199.
    std::snprintf(name, sizeof name, "s%03d", i);
    write(fs::path("skills") / name / "SKILL.md", "x");
  }
  AgentLibrary library;
  scan_skill_folder(library, context_, folder("skills"), ConfigScope::Global);
  ASSERT_EQ(library.skills.size(), 200u);
  EXPECT_EQ(library.skills.back().name, "s199");
  scan_command_folder(library, context_, folder("skills"), ConfigScope::Workspace);
  EXPECT_EQ(library.skills.size(), 200u);
}

}  // namespace
}  // namespace aruv
