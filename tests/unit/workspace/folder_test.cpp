/*
 * Checks how resolve_folder turns an absolute path into the path plus an identity string, and how
 * check_workspace compares a saved reference of those two values with the folder now at that path.
 * Most of the work is done on real folders under TempFolder: a test resolves one, builds a JSON
 * reference, changes the disk or the reference, and compares error codes and messages. Outcomes
 * that are hard to get from a disk are reached by building the error directly or by passing
 * check_workspace a resolver of the test's own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/dirs.h"
#include "workspace/folder.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
 public:
  // The random numbers in the name keep test processes that run at the same time out of each
  // other's folders.
  TempFolder() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("aruv-ws-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  // The error_code overload keeps a failed removal from throwing; an exception leaving a
  // destructor would end the whole test program.
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string str() const { return path_.string(); }
  std::string child(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// With position 0, rfind can match only at the start of s, so it does not search the rest of the
// string.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
// The size test must come first: the subtraction is unsigned and would wrap for an s shorter than
// the suffix, and compare would then throw.
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(ResolveFolder, GivesTheSameFileIdentityOnEveryCallAndKeepsThePath) {
  TempFolder root;
  fs::create_directory(root.child("a"));
  fs::create_directory(root.child("b"));
  auto first = resolve_folder(root.child("a"));
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->path, root.child("a"));
  EXPECT_TRUE(starts_with(first->identity, "file:")) << first->identity;
  // 5 characters for "file:", 16 for the first number, 1 for the colon and 32 for the rest make
  // 54. inode_of below relies on the same layout.
  EXPECT_EQ(first->identity.size(), 54u);
  // References are matched by identity, so a value that varied between calls would make an
  // untouched folder look changed.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(resolve_folder(root.child("a"))->identity, first->identity);

  // A second spelling of the same folder keeps its own text but has the same identity.
  std::string spelled = root.child("a") + "/.";
  auto again = resolve_folder(spelled);
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(again->path, spelled);
  EXPECT_EQ(again->identity, first->identity);

  auto other = resolve_folder(root.child("b"));
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other->identity, first->identity);
}

TEST(ResolveFolder, RefusesPathsThatAreNotAbsolute) {
  // The last two depend on state even on Windows: "C:dir" starts at the current folder of drive C,
  // and "\dir" at the root of the current drive. On POSIX neither starts with a slash.
  for (const char* path : {"", "relative", "relative/dir", ".", "C:dir", "\\dir"}) {
    auto r = resolve_folder(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().message, "An absolute folder path is required") << path;
    EXPECT_EQ(error_code_name(r.error().code), "workspace_error") << path;
  }
}

TEST(ResolveFolder, ReportsFilesAndMissingFoldersWithTheirCodes) {
  TempFolder root;
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is resolved.
  std::ofstream(root.child("file.txt")) << "x";

  auto file = resolve_folder(root.child("file.txt"));
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(error_code_name(file.error().code), "not_directory");
  EXPECT_EQ(file.error().message, "The path is not a folder");

  // The system text ends the message: "Folder not found (… (os error 2))".
  auto missing = resolve_folder(root.child("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(error_code_name(missing.error().code), "not_found");
  EXPECT_TRUE(starts_with(missing.error().message, "Folder not found (")) << missing.error().message;
  // The number 2 means "not found" both as a POSIX errno and as a Windows error, so one check
  // serves both. The two closing brackets are that of the system text and that of the message
  // around it.
  EXPECT_TRUE(ends_with(missing.error().message, "(os error 2))")) << missing.error().message;

  // Here a parent is missing too. Windows has a different error number for that, so only the code
  // is compared.
  auto deeper = resolve_folder(root.child("missing") + "/sub");
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(error_code_name(deeper.error().code), "not_found") << deeper.error().message;
}

TEST(ResolveFolder, RefusesAPathWithANulInsteadOfOpeningItsStart) {
  TempFolder root;
  // The OS would read only up to the NUL and open the folder before it.
  std::string path = root.str() + std::string("\0", 1) + "elsewhere";
  // The length argument of 1 keeps the NUL in the string; "\0" on its own would add nothing. Since
  // root exists, a path cut at the NUL would resolve, and the next check would catch it.
  auto r = resolve_folder(path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_code_name(r.error().code), "workspace_error");
  EXPECT_TRUE(starts_with(r.error().message, "Cannot open the folder (")) << r.error().message;
}

TEST(ResolveFolder, CallsAFolderOnAMissingDriveUnavailable) {
  // Only where drive letters exist.
  if (!platform::is_absolute_path("Q:\\")) GTEST_SKIP() << "no drive letters on this OS";
  // This counts on the machine having no drive Q. If it had one, the path would be just a folder
  // that is not there.
  auto r = resolve_folder("Q:\\no\\such\\folder");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_code_name(r.error().code), "unavailable") << r.error().message;
}

TEST(ResolveFolder, MapsEachFailureClassToItsMessage) {
  struct Case {
    ErrorCode kind;
    const char* message;
    const char* code;
  };
  const Case cases[] = {
      {ErrorCode::NotFound, "Folder not found (sys (os error 9))", "not_found"},
      {ErrorCode::AccessDenied, "Access to the folder was denied (sys (os error 9))", "access_denied"},
      {ErrorCode::Unavailable, "The drive or network folder is unavailable (sys (os error 9))", "unavailable"},
      {ErrorCode::NotDirectory, "The path is not a folder (sys (os error 9))", "not_directory"},
      {ErrorCode::SystemError, "Cannot open the folder (sys (os error 9))", "workspace_error"},
      {ErrorCode::NotAFolder, "The path is not a folder", "not_directory"},
      {ErrorCode::None, "sys (os error 9)", "workspace_error"},
  };
  // The system text goes in brackets after a sentence chosen by the kind, so NotFound with "sys
  // (os error 9)" gives "Folder not found (sys (os error 9))". None passes the text through
  // unchanged. NotAFolder is given an empty text and must produce no brackets, though it shares
  // the code not_directory with NotDirectory.
  for (const auto& c : cases) {
    WorkspaceError e = workspace_error(Error(c.kind == ErrorCode::NotAFolder ? "" : "sys (os error 9)", c.kind));
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(error_code_name(e.code), c.code);
  }
}

TEST(CheckWorkspace, AcceptsAnUnchangedFolderAndNoWorkspace) {
  TempFolder root;
  auto folder = resolve_folder(root.str());
  ASSERT_TRUE(folder.ok());
  Json reference = {{"identity", folder->identity}, {"path", root.str()}};
  auto checked = check_workspace(&reference);
  ASSERT_TRUE(checked.ok()) << checked.error().message;
  EXPECT_EQ(*checked, std::optional<std::string>(root.str()));

  Json null_reference = nullptr;
  // A JSON null and a null pointer both mean that there is no workspace. That is a success holding
  // an empty optional, so callers can tell it from a refused folder.
  EXPECT_EQ(*check_workspace(&null_reference), std::nullopt);
  EXPECT_EQ(*check_workspace(nullptr), std::nullopt);
}

// The inode number inside a POSIX file identity: "file:" <device, 16 hex> ":" <inode, 16 hex> <hash>.
std::string inode_of(const std::string& identity) {
  // Indexes 0 to 4 hold "file:", 5 to 20 the device, 21 the colon and 22 to 37 the inode. The
  // minimum size of 38 therefore guarantees a full inode; anything else gives an empty string.
  return identity.rfind("file:", 0) == 0 && identity.size() >= 38 ? identity.substr(22, 16) : "";
}

// Deletes and re-creates one folder five times and expects the reference to the first one to be
// refused in each round. Without fillers it also counts how often the old inode number came back,
// because only those rounds show that more than the inode is compared. A failed ASSERT or a skip
// returns from this helper alone, so callers should have nothing after the call.
void expect_changed_after_recreating(bool fill_freed_inode) {
  TempFolder root;
  std::string path = root.child("w");
  fs::create_directory(path);
  auto before = resolve_folder(path);
  ASSERT_TRUE(before.ok());
  // Built once before the loop, so each round is compared with the first folder and not with the
  // one just deleted.
  Json reference = {{"identity", before->identity}, {"path", path}};
  int inode_came_back = 0;
  for (int i = 0; i < 5; ++i) {
    fs::remove(path);
    // Another folder made first takes the freed inode, so the new one is a new file everywhere.
    if (fill_freed_inode) fs::create_directory(root.child("filler" + std::to_string(i)));
    fs::create_directory(path);
    auto after = resolve_folder(path);
    ASSERT_TRUE(after.ok());
    // The test for empty is needed because inode_of gives "" for other identity forms, and two
    // empty strings would count as a match.
    if (!inode_of(after->identity).empty() && inode_of(after->identity) == inode_of(before->identity)) ++inode_came_back;
    auto checked = check_workspace(&reference);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().message, "The folder has changed. Choose the workspace again.");
    EXPECT_EQ(error_code_name(checked.error().code), "identity_changed");
  }
  // The refusals have been checked by now. The skip only reports that no round had a reused inode
  // number, so the case this variant is for did not occur.
  if (!fill_freed_inode && inode_came_back == 0) {
    GTEST_SKIP() << "the file system gave none of the re-created folders the old inode number back ("
                 << before->identity << ")";
  }
}

TEST(CheckWorkspace, RefusesAFolderRecreatedUnderTheSamePath) { expect_changed_after_recreating(true); }

TEST(CheckWorkspace, RefusesARecreatedFolderThatGotTheOldInodeNumberBack) {
  // File systems tend to hand a freed inode straight back to the next folder made.
  // Wine reports that inode number as the NTFS file ID, so the Windows build cannot see this
  // case there; on NTFS the file ID itself changes.
  if (platform::is_absolute_path("C:\\")) GTEST_SKIP() << "file IDs come from the OS as they are";
  expect_changed_after_recreating(false);
}

TEST(CheckWorkspace, RefusesReferencesThatDoNotMatch) {
  TempFolder root;
  auto folder = resolve_folder(root.str());
  ASSERT_TRUE(folder.ok());
  struct Case {
    const char* name;
    Json reference;
    const char* message;
    const char* code;
  };
  // The table keeps pointers into this string, so it has to outlive cases.
  const std::string changed = "The folder has changed. Choose the workspace again.";
  // A bad or absent identity on a good path counts as a changed folder, while a reference without
  // a usable path fails as a path error even if its identity is right. A bare JSON string has no
  // "path" member and falls in the second group.
  const Case cases[] = {
      {"no identity", Json{{"path", root.str()}}, changed.c_str(), "identity_changed"},
      {"identity not a string", Json{{"identity", 7}, {"path", root.str()}}, changed.c_str(), "identity_changed"},
      {"other identity", Json{{"identity", "file:0000000000000000:00000000000000000000000000000000"}, {"path", root.str()}},
       changed.c_str(), "identity_changed"},
      {"path form", Json{{"identity", "path:002f"}, {"path", root.str()}}, changed.c_str(), "identity_changed"},
      {"string reference", Json(root.str()), "An absolute folder path is required", "workspace_error"},
      {"no path", Json{{"identity", folder->identity}}, "An absolute folder path is required", "workspace_error"},
      {"missing folder", Json{{"identity", folder->identity}, {"path", root.child("gone")}}, nullptr, "not_found"},
  };
  for (const auto& c : cases) {
    auto checked = check_workspace(&c.reference);
    ASSERT_FALSE(checked.ok()) << c.name;
    // Only the "missing folder" row has no message, since its text would include system wording
    // that differs between systems.
    if (c.message) {
      EXPECT_EQ(checked.error().message, c.message) << c.name;
    }
    EXPECT_EQ(error_code_name(checked.error().code), c.code) << c.name;
  }
}

TEST(CheckWorkspace, NeverAcceptsThePathFormEvenWhenItMatches) {
  // The resolver returns exactly the identity in the reference, so a mismatch cannot be the cause
  // of the refusal; the "path:" form itself is. Because the lambda opens nothing, "C:\w" need not
  // exist.
  auto path_only = [](const std::string& p) -> Result<WorkspaceFolder> { return WorkspaceFolder{p, "path:0043003a"}; };
  Json reference = {{"identity", "path:0043003a"}, {"path", "C:\\w"}};
  auto checked = check_workspace(&reference, path_only);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message,
            "The filesystem does not provide a stable folder ID. Choose a workspace on a drive that supports folder "
            "IDs.");
  EXPECT_EQ(error_code_name(checked.error().code), "workspace_error");

  // The counterpart: a matching "file-legacy:" identity is accepted, so the refusal above does not
  // extend to every identity that lacks the plain "file:" form.
  auto legacy = [](const std::string& p) -> Result<WorkspaceFolder> {
    return WorkspaceFolder{p, "file-legacy:00000001:0000000000000002"};
  };
  Json legacy_reference = {{"identity", "file-legacy:00000001:0000000000000002"}, {"path", "C:\\w"}};
  auto accepted = check_workspace(&legacy_reference, legacy);
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ(*accepted, std::optional<std::string>("C:\\w"));
}

TEST(ResolveFolder, ClosesEveryHandleOnEveryPath) {
  if (platform::open_handle_count() == 0) GTEST_SKIP() << "this OS does not tell its open handles";
  TempFolder root;
  std::ofstream(root.child("file.txt")) << "x";
  fs::create_directory(root.child("dir"));
  // This identity cannot match the real folder, so check_workspace goes through its refusal after
  // the folder was resolved.
  Json reference = {{"identity", "file:x"}, {"path", root.child("dir")}};
  // Counted after the setup, so only the calls in the loop can change the number. Over 50 rounds,
  // one handle left open per call would add at least 50.
  size_t before = platform::open_handle_count();
  for (int i = 0; i < 50; ++i) {
    (void)resolve_folder(root.child("dir"));
    (void)resolve_folder(root.child("file.txt"));
    (void)resolve_folder(root.child("missing"));
    (void)resolve_folder(root.child("missing") + "/deeper");
    (void)check_workspace(&reference);
  }
  EXPECT_EQ(platform::open_handle_count(), before);
}

}  // namespace
}  // namespace aruv
