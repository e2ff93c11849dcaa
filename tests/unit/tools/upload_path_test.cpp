/*
 * Tests which files upload_file may attach, using real files in a temporary tree. Each test builds
 * its own Tree, passes a list of allowed roots and a requested path to resolve_upload_path_in, and
 * compares either the canonical path or the exact error. The cases cover paths that lie beside a
 * root, lead out of it through a link, or spell it differently. The tree is removed when the test
 * ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "auth/token.h"
#include "platform/canonical_path.h"
#include "platform/program_files.h"
#include "tools/upload_path.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;

// A scratch tree: root/inside.txt, root/sub/, outside/secret.txt, root/escape -> outside/secret.txt.
struct Tree {
  Tree() {
    // The random part keeps test runs that share the temporary directory out of each other's
    // trees.
    base = fs::temp_directory_path() / ("aruv-upload-" + random_hex().value().substr(0, 12));
    fs::create_directories(base / "root" / "sub");
    fs::create_directories(base / "rootx");
    fs::create_directories(base / "outside");
    std::ofstream(base / "root" / "inside.txt") << "x";
    std::ofstream(base / "rootx" / "near.txt") << "x";
    std::ofstream(base / "outside" / "secret.txt") << "x";
    std::error_code ec;
    // Creating links can be refused by the system. The error code keeps that from throwing, and
    // has_link lets the link test skip itself.
    fs::create_symlink(base / "outside" / "secret.txt", base / "root" / "escape.txt", ec);
    has_link = !ec;
  }
  ~Tree() {
    // A failed cleanup is ignored, since an exception leaving a destructor would end the program.
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  std::string at(const fs::path& rel) const { return (base / rel).string(); }
  // Expected paths need the same canonical form as results, because the temporary directory may
  // itself be reached through a link.
  std::string canon(const fs::path& rel) const { return platform::canonical_path(at(rel)).value(); }
  fs::path base;
  bool has_link = false;
};

// Folds the result into one string, so a single comparison checks both the outcome and its text.
// An empty optional means that no roots are configured, which turns uploads off.
std::string resolve(const std::optional<std::string>& roots, const Json& value) {
  auto r = resolve_upload_path_in(roots, &value);
  return r ? "ok:" + *r : "err:" + r.error().message;
}

TEST(UploadPath, AcceptsOnlyRegularFilesInsideARoot) {
  Tree t;
  const std::string root = t.at("root");
  const std::string file = t.at(fs::path("root") / "inside.txt");
  EXPECT_EQ(resolve(std::nullopt, file),
            "err:upload_file is off. Set ARUV_BROWSER_UPLOAD_ROOTS in this MCP server's environment to the "
            "directories agents may upload from.");
  EXPECT_EQ(resolve(root, 42), "err:Invalid path");
  // Called directly because resolve() always passes a value; a null pointer stands for an argument
  // that was not given.
  auto absent = resolve_upload_path_in(root, nullptr);
  EXPECT_EQ(absent.error().message, "Invalid path");
  EXPECT_EQ(resolve(root, file), "ok:" + t.canon(fs::path("root") / "inside.txt"));
  const std::string missing = t.at(fs::path("root") / "missing.txt");
  EXPECT_EQ(resolve(root, missing), "err:No file at " + missing);
  const std::string dir = t.at(fs::path("root") / "sub");
  EXPECT_EQ(resolve(root, dir), "err:" + dir + " is not a file");
  const std::string secret = t.at(fs::path("outside") / "secret.txt");
  EXPECT_EQ(resolve(root, secret), "err:" + secret + " is outside ARUV_BROWSER_UPLOAD_ROOTS");
  // A sibling whose name extends the root's is not inside it.
  const std::string near = t.at(fs::path("rootx") / "near.txt");
  EXPECT_EQ(resolve(root, near), "err:" + near + " is outside ARUV_BROWSER_UPLOAD_ROOTS");
  // A root written with "..", and later entries of the list, are found too; missing roots are skipped.
  const std::string dotted = t.at(fs::path("outside") / ".." / "root");
  EXPECT_EQ(resolve(dotted, file), "ok:" + t.canon(fs::path("root") / "inside.txt"));
  // Finds this OS's list separator by trying: if "a;b" splits in two it is a semicolon, otherwise
  // a colon.
  const std::string list = platform::split_path_list("a;b").size() == 2 ? ";" : ":";
  EXPECT_EQ(resolve(t.at("nowhere") + list + t.at("rootx") + list + root, file),
            "ok:" + t.canon(fs::path("root") / "inside.txt"));
  // The same list without its last entry fails, so it was root that allowed the file above.
  EXPECT_EQ(resolve(t.at("nowhere") + list + t.at("rootx"), file),
            "err:" + file + " is outside ARUV_BROWSER_UPLOAD_ROOTS");
}

TEST(UploadPath, LinksAreJudgedByTheirTarget) {
  Tree t;
  if (!t.has_link) GTEST_SKIP() << "symbolic links unavailable here";
  const std::string link = t.at(fs::path("root") / "escape.txt");
  EXPECT_EQ(resolve(t.at("root"), link), "err:" + link + " is outside ARUV_BROWSER_UPLOAD_ROOTS");
  // The link itself lies outside this root, yet it is accepted because its target is inside.
  EXPECT_EQ(resolve(t.at("outside"), link), "ok:" + t.canon(fs::path("outside") / "secret.txt"));
}

TEST(UploadPath, RootInOtherLetterCaseFollowsTheFileSystem) {
  Tree t;
  std::string upper = t.at("root");
  // Subtracting 32 turns an ASCII lowercase letter into its capital; other characters stay as they
  // are.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  const std::string file = t.at(fs::path("root") / "inside.txt");
  const Json value(file);
  auto resolved = resolve_upload_path_in(upper, &value);
  if (platform::native_search_rule() == platform::SearchRule::Windows) {
    // Windows file systems ignore letter case: the root is the same folder.
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    // Compares the files themselves, since the returned path may differ from the request in letter
    // case.
    EXPECT_TRUE(fs::equivalent(*resolved, file)) << *resolved;
  } else {
    ASSERT_FALSE(resolved.ok());
    EXPECT_EQ(resolved.error().message, file + " is outside ARUV_BROWSER_UPLOAD_ROOTS");
  }
}

}  // namespace
}  // namespace aruv
