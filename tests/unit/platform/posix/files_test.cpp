// Whole-file writes: the modes the installer relies on, no leftovers, and a token never replaced.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/dirs.h"
#include "platform/files.h"
#include "support/env_scope.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder named after the process id and the test, so test processes
// running side by side do not share files. The helpers take names relative to that folder.
class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("aruv-files-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left; a stale file would upset
    // the tests that count the folder's entries.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100600
  // becomes 0600. If stat fails, the failure is recorded and the zeroed struct yields 0.
  static unsigned mode_of(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // A file that cannot be opened reads as an empty string, so a missing file looks the same as an
  // empty one.
  static std::string contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(FilesTest, ModesWhateverTheUmask) {
  // This umask strips every permission bit from a newly created file (0600 would become 0), so the
  // expected bits appear only if the write sets the mode explicitly.
  mode_t old = ::umask(0777);
  struct Case {
    const char* name;
    platform::FileMode mode;
    unsigned bits;
  } cases[] = {{"private", platform::FileMode::Private, 0600}, {"program", platform::FileMode::PrivateExecutable, 0700}};
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::write_file_atomic(path(c.name), "data", c.mode));
    EXPECT_EQ(mode_of(path(c.name)), c.bits) << c.name;
  }
  ::umask(old);
}

TEST_F(FilesTest, AnyGroupOrOtherBitIsOpenToOthers) {
  ASSERT_TRUE(platform::write_file_atomic(path("token"), "data", platform::FileMode::Private));
  struct Case {
    unsigned mode;
    // The owner's own bits do not count, so 0700 is closed, while a lone execute bit for others,
    // as in 0601, is enough to be open.
    bool open;
  } cases[] = {{0600, false}, {0400, false}, {0700, false}, {0640, true}, {0622, true}, {0602, true}, {0610, true}, {0601, true}};
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(path("token").c_str(), c.mode), 0);
    auto facts = platform::path_facts(path("token"));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->kind, platform::PathFacts::Kind::File);
    EXPECT_TRUE(facts->ours);
    EXPECT_EQ(facts->open_to_others, c.open) << std::oct << c.mode;
    // Tightening clears the group and other bits and keeps the owner's: 0640 & 0700 leaves 0600.
    // The next round sets its mode afresh, so the cases do not depend on each other.
    if (c.open) {
      ASSERT_TRUE(platform::make_private(path("token")));
      EXPECT_EQ(mode_of(path("token")), c.mode & 0700) << std::oct << c.mode;
    }
  }
}

TEST_F(FilesTest, PathFactsDoNotFollowALink) {
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  // A lookup that followed links would report this one as Folder and the dangling one as Missing;
  // both must come back as Link.
  fs::create_symlink(dir_ / "folder", dir_ / "to-folder");
  using Kind = platform::PathFacts::Kind;
  struct Case {
    const char* name;
    Kind kind;
  } cases[] = {{"folder", Kind::Folder}, {"dangling", Kind::Link}, {"to-folder", Kind::Link}, {"missing", Kind::Missing},
               {"missing/below", Kind::Missing}};
  // A missing path, even one below a missing folder, is a successful answer of kind Missing and
  // not an error.
  for (const auto& c : cases) {
    auto facts = platform::path_facts(path(c.name));
    ASSERT_TRUE(facts) << c.name;
    EXPECT_EQ(facts->kind, c.kind) << c.name;
  }
  EXPECT_FALSE(platform::make_private(path("dangling")));
}

TEST_F(FilesTest, RemovingSaysWhetherSomethingWasThere) {
  ASSERT_TRUE(platform::write_file_atomic(path("f"), "x", platform::FileMode::Private));
  auto first = platform::remove_existing_file(path("f"));
  ASSERT_TRUE(first);
  // The outer result says whether the call worked, the inner bool whether a file was removed. A
  // second removal therefore succeeds with false, while a folder makes the call itself fail.
  EXPECT_TRUE(*first);
  auto second = platform::remove_existing_file(path("f"));
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  fs::create_directory(dir_ / "folder");
  EXPECT_FALSE(platform::remove_existing_file(path("folder")));
}

TEST_F(FilesTest, ReplacesWholeAndLeavesNoTemporaryFile) {
  // The first text is longer on purpose: writing over it in place without truncating would leave
  // "second longer content".
  ASSERT_TRUE(platform::write_file_atomic(path("f"), "first, longer content", platform::FileMode::Private));
  ASSERT_TRUE(platform::write_file_atomic(path("f"), "second", platform::FileMode::Private));
  EXPECT_EQ(contents(path("f")), "second");
  // The single entry is the target itself; a temporary file left beside it would make two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, NoReplaceKeepsTheExistingFile) {
  ASSERT_TRUE(platform::write_file_atomic(path("token"), "original", platform::FileMode::Private, platform::Replace::No));
  auto second = platform::write_file_atomic(path("token"), "other", platform::FileMode::Private, platform::Replace::No);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, ErrorCode::FileExists);
  EXPECT_EQ(contents(path("token")), "original");
  // The refused write must also clean up after itself, so the count is still one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, WriteIntoAMissingFolderFails) {
  auto written = platform::write_file_atomic(path("missing/f"), "x", platform::FileMode::Private);
  ASSERT_FALSE(written);
  // The message has to name the path the caller asked for; matching a substring leaves room for
  // further detail around it.
  EXPECT_NE(written.error().message.find("Cannot write " + path("missing/f")), std::string::npos);
}

TEST_F(FilesTest, CreateFoldersAndRemove) {
  ASSERT_TRUE(platform::create_folders(path("a/b/c")));
  EXPECT_TRUE(fs::is_directory(path("a/b/c")));
  // Looks at a folder in the middle of the path, because those created on the way must be as
  // private as the last one.
  EXPECT_EQ(mode_of(path("a/b")), 0700u);
  ASSERT_TRUE(platform::remove_file(path("a/none")));  // missing is fine
  platform::remove_empty_folder(path("a"));             // not empty: stays
  EXPECT_TRUE(fs::exists(path("a")));
}

TEST(ConfigHome, XdgThenHome) {
  EnvScope env;
  env.set("XDG_CONFIG_HOME", "/xdg/config");
  env.set("HOME", "/home/someone");
  EXPECT_EQ(*platform::config_home(), "/xdg/config");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules require, and the answer falls back to
  // .config under HOME.
  env.set("XDG_CONFIG_HOME", "relative");
  EXPECT_EQ(*platform::config_home(), "/home/someone/.config");
}

// The installer and the check read manifests and the token with read_file: whatever stands at
// the path, the answer comes at once.
TEST_F(FilesTest, ReadFileRefusesWhatIsNoRegularFileAtOnce) {
  // Nothing ever writes to this fifo, so a plain blocking open for reading would hang the test.
  // /dev/zero would open but never reach an end, and the link to the fifo shows that the target's
  // type is what counts.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", path("zero"));
  fs::create_symlink(path("fifo"), path("to-fifo"));
  for (const char* name : {"fifo", "zero", "to-fifo"}) {
    auto read = platform::read_file(path(name));
    ASSERT_FALSE(read.ok()) << name;
    EXPECT_EQ(read.error().message, "not a regular file") << name;
  }
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read back.
  std::ofstream(path("plain")) << "text";
  EXPECT_EQ(platform::read_file(path("plain")).value(), "text");
}

}  // namespace
}  // namespace aruv
