/*
 * Checks how a folder gets a stable identity string, and how system errors met on the way are
 * sorted into a few kinds. The error tables and path rules are plain functions tested row by row.
 * The Windows choice is driven through FakeHandle, whose canned answers replace a real directory
 * handle and record the order of the queries. The POSIX choice takes a struct of facts, so each
 * test copies one and changes a single field. Nothing here opens a real folder, so both platforms'
 * rules can be tested on either.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/folder_identity.h"

namespace aruv::platform {
namespace {

using Kind = ErrorCode;

// The last row guards the edges of the listed codes: 52 and 56 sit right beside unavailable ones
// yet must stay SystemError, so a range check in place of the exact list would fail.
TEST(FolderErrorTable, ClassifiesEveryListedWin32Error) {
  struct Case {
    std::vector<uint32_t> codes;
    Kind kind;
  };
  const Case cases[] = {
      {{2, 3}, Kind::NotFound},
      {{5, 65, 1326}, Kind::AccessDenied},
      {{15, 21, 51, 53, 54, 55, 58, 59, 64, 67, 121, 1201, 1222, 1231, 1232, 2250}, Kind::Unavailable},
      {{267}, Kind::NotDirectory},
      // Neighbours of listed codes and common errors that stay generic.
      {{0, 1, 4, 6, 50, 52, 56, 57, 60, 66, 68, 87, 120, 122, 123, 266, 268, 1223, 1233, 2251}, Kind::SystemError},
  };
  for (const auto& c : cases) {
    for (uint32_t code : c.codes) EXPECT_EQ(classify_win32_error(code), c.kind) << "Win32 error " << code;
  }
}

// EPERM and EACCES share one kind, and errors about the argument or the process, such as EINVAL
// and EMFILE, stay generic.
TEST(FolderErrorTable, ClassifiesErrnoLikeItsWin32Counterparts) {
  struct Case {
    int error;
    Kind kind;
  };
  const Case cases[] = {
      {ENOENT, Kind::NotFound},     {EACCES, Kind::AccessDenied}, {EPERM, Kind::AccessDenied},
      {ENOTDIR, Kind::NotDirectory}, {ENODEV, Kind::Unavailable},   {EIO, Kind::Unavailable},
      {ENXIO, Kind::Unavailable},     {EINVAL, Kind::SystemError},         {ENAMETOOLONG, Kind::SystemError},
      {EMFILE, Kind::SystemError},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_errno(c.error), c.kind) << "errno " << c.error;
}

// A match needs the failure bit and facility 7 in the upper half, 0x8007; the lower 16 bits are
// then the Win32 code. So 0x800704C7 gives 0x4C7, which is 1223, while 0x00070005 lacks the
// failure bit and gives nothing.
TEST(FolderErrorTable, TakesWin32ErrorsOutOfHresultsOfTheWin32FacilityOnly) {
  EXPECT_EQ(win32_error_of_hresult(0x80070005u), 5u);
  EXPECT_EQ(win32_error_of_hresult(0x800704C7u), 1223u);  // the cancelled dialog
  EXPECT_EQ(win32_error_of_hresult(0x80070035u), 53u);
  EXPECT_EQ(win32_error_of_hresult(0x80040154u), std::nullopt);  // class not registered
  EXPECT_EQ(win32_error_of_hresult(0x80004005u), std::nullopt);  // E_FAIL
  EXPECT_EQ(win32_error_of_hresult(0x00070005u), std::nullopt);  // success severity
  EXPECT_EQ(win32_error_of_hresult(0u), std::nullopt);
}

// The root always ends in a backslash here, even when the path stops at the share or uses forward
// slashes: "D:/work/project" gives "D:\". The rest of the prefix keeps its spelling and case, so
// "//server/share/dir" gives "//server/share\". A drive without a separator, or a server without a
// share, is not absolute.
TEST(WindowsPaths, AbsoluteNeedsAPrefixAndARoot) {
  struct Case {
    const char* path;
    const char* root;  // nullptr: not absolute
  };
  const Case cases[] = {
      {"C:\\", "C:\\"},
      {"c:\\Users\\me", "c:\\"},
      {"D:/work/project", "D:\\"},
      {"\\\\server\\share", "\\\\server\\share\\"},
      {"\\\\server\\share\\dir\\sub", "\\\\server\\share\\"},
      {"//server/share/dir", "//server/share\\"},
      {"\\\\?\\C:\\dir", "\\\\?\\C:\\"},
      {"\\\\?\\UNC\\server\\share\\dir", "\\\\?\\UNC\\server\\share\\"},
      {"\\\\?\\unc\\server\\share", "\\\\?\\unc\\server\\share\\"},
      {"\\\\.\\C:\\dir", "\\\\.\\C:\\"},
      {"\\\\?\\Volume{1b3b}\\dir", "\\\\?\\Volume{1b3b}\\"},
      {"", nullptr},
      {"C:", nullptr},
      {"C:dir", nullptr},
      {"\\dir", nullptr},
      {"/dir", nullptr},
      {"dir\\sub", nullptr},
      {"..\\dir", nullptr},
      {"1:\\dir", nullptr},
      {"\\\\server", nullptr},
      {"\\\\server\\", nullptr},
      {"\\\\\\share", nullptr},
      {"\\\\?\\", nullptr},
      {"\\\\?\\UNC\\", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_absolute_windows_path(c.path), c.root != nullptr) << c.path;
    auto root = windows_path_root(c.path);
    if (c.root) {
      EXPECT_EQ(root, std::optional<std::string>(c.root)) << c.path;
    } else {
      EXPECT_EQ(root, std::nullopt) << c.path;
    }
  }
}

TEST(IdentityForms, HaveTheirFixedLayouts) {
  std::array<uint8_t, 16> id{};
  // Multiples of 17 give the bytes 00, 11, 22 up to ff, so a swapped or dropped byte shows in the
  // expected text.
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(i * 17);
  std::string file = file_id_identity(0x00ab0000000000cdull, id);
  EXPECT_EQ(file, "file:00ab0000000000cd:00112233445566778899aabbccddeeff");
  // "file:" is 5 characters, the volume 16, the colon 1 and the id 32, which makes 54; zeros are
  // padded, so the length never depends on the values.
  EXPECT_EQ(file.size(), 54u);
  EXPECT_EQ(file_id_identity(0, {}).size(), 54u);

  std::string legacy = legacy_identity(0xdeadbeef, 0x1, 0xabc);
  EXPECT_EQ(legacy, "file-legacy:deadbeef:0000000100000abc");
  // The prefix takes 12 characters, the serial 8, the colon 1 and the two index halves 16
  // together.
  EXPECT_EQ(legacy.size(), 37u);

  // Each UTF-16 unit becomes four hex digits, so a character outside the BMP takes eight, one
  // group per surrogate.
  EXPECT_EQ(path_identity(u"C:\\\u00e9"), "path:0043003a005c00e9");
  EXPECT_EQ(path_identity(u"\U0001F600"), "path:d83dde00");
  EXPECT_EQ(path_identity(u""), "path:");
}

TEST(IdentityForms, Utf16OfReplacesInvalidBytes) {
  EXPECT_EQ(utf16_of("a\xc3\xa9z"), u"a\u00e9z");
  EXPECT_EQ(utf16_of("\xf0\x9f\x98\x80"), u"\U0001F600");
  EXPECT_EQ(utf16_of("a\xffz"), u"a\uFFFDz");
  EXPECT_EQ(utf16_of("\xc3"), u"\uFFFD");                // truncated
  EXPECT_EQ(utf16_of("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  EXPECT_EQ(utf16_of("\xc0\xaf"), u"\uFFFD\uFFFD");      // overlong
}

// Injected answers of a directory handle, recording which queries were asked.
struct FakeHandle {
  FileIdQuery file_id;
  LegacyIndexQuery legacy;
  FinalPathQuery final_path;
  std::string asked;
  std::optional<uint32_t> failed_with;  // the Win32 error handed to the error callback
  // The callbacks capture this, so the handle must outlive the returned queries. Each one appends
  // its letter before answering, which makes asked a record of both the order and the number of
  // calls.
  WindowsIdentityQueries queries() {
    return {[this] { asked += "I"; return file_id; }, [this] { asked += "L"; return legacy; },
            [this] { asked += "P"; return final_path; },
            [this](uint32_t code) {
              failed_with = code;
              return Error("error " + std::to_string(code), classify_win32_error(code));
            }};
  }
};

// Only errors 1, 50, 87 and 120 from the file id query, or an id of all zeros, lead on to the
// legacy index; other errors end the search. The legacy step is laxer: its failure or a zero index
// leads on to the final path, whose own error is then final.
TEST(WindowsIdentity, TriesFileIdThenLegacyIndexThenFinalPath) {
  std::array<uint8_t, 16> some_id{};
  // One non-zero byte is enough to keep this id from counting as missing.
  some_id[15] = 0x42;
  const LegacyIndexQuery good_legacy{0, 0x1234abcd, 0x10, 0x20};
  const FinalPathQuery good_path{0, u"\\\\?\\C:\\w"};
  struct Case {
    const char* name;
    FileIdQuery file_id;
    LegacyIndexQuery legacy;
    FinalPathQuery final_path;
    // Holds the identity string on success, or the Win32 error code that must reach the error
    // callback.
    std::variant<std::string, uint32_t> want;
    const char* asked;
  };
  const Case cases[] = {
      {"file id", {0, 0x77, some_id}, good_legacy, good_path,
       std::string("file:0000000000000077:00000000000000000000000000000042"), "I"},
      {"invalid function", {1}, good_legacy, good_path, std::string("file-legacy:1234abcd:0000001000000020"), "IL"},
      {"not supported", {50}, good_legacy, good_path, std::string("file-legacy:1234abcd:0000001000000020"), "IL"},
      {"invalid parameter", {87}, good_legacy, good_path, std::string("file-legacy:1234abcd:0000001000000020"), "IL"},
      {"not implemented", {120}, good_legacy, good_path, std::string("file-legacy:1234abcd:0000001000000020"), "IL"},
      {"all-zero file id", {0, 0x77, {}}, good_legacy, good_path, std::string("file-legacy:1234abcd:0000001000000020"),
       "IL"},
      {"high half only", {50}, {0, 1, 0x5, 0}, good_path, std::string("file-legacy:00000001:0000000500000000"), "IL"},
      {"other file id error stops", {5}, good_legacy, good_path, uint32_t{5}, "I"},
      {"network error stops", {59}, good_legacy, good_path, uint32_t{59}, "I"},
      {"zero index", {50}, {0, 0x1234abcd, 0, 0}, good_path, std::string("path:005c005c003f005c0043003a005c0077"),
       "ILP"},
      {"legacy fails", {50}, {6}, good_path, std::string("path:005c005c003f005c0043003a005c0077"), "ILP"},
      {"final path fails", {50}, {6}, {1}, uint32_t{1}, "ILP"},
  };
  for (const auto& c : cases) {
    FakeHandle handle{c.file_id, c.legacy, c.final_path, {}, {}};
    const auto chosen = choose_windows_identity(handle.queries());
    if (chosen.ok()) {
      EXPECT_EQ((std::variant<std::string, uint32_t>(*chosen)), c.want) << c.name;
      // The error callback must stay unused when a later query succeeds, even though an earlier
      // one failed.
      EXPECT_EQ(handle.failed_with, std::nullopt) << c.name;
    } else {
      ASSERT_TRUE(handle.failed_with) << c.name;
      EXPECT_EQ((std::variant<std::string, uint32_t>(*handle.failed_with)), c.want) << c.name;
      // The callback's Error comes back as it was made.
      EXPECT_EQ(chosen.error().message, "error " + std::to_string(*handle.failed_with)) << c.name;
    }
    // Also proves that the search stops early: "I" alone means the usable legacy and path answers
    // were never requested.
    EXPECT_EQ(handle.asked, c.asked) << c.name;
  }
}

TEST(PosixIdentity, ChangesWhenTheFolderIsRecreatedWithTheSameInode) {
  // The explicit length of 15 is needed because the handle contains zero bytes, at which a plain C
  // string would end.
  PosixIdentityFacts original{0x803, 4242, 1700000000123456789ull, std::string("\x01\x00\x00\x00handle-gen1", 15), "/w"};
  std::string id = choose_posix_identity(original);
  EXPECT_EQ(id.size(), 54u);
  // Device 0x803 and inode 4242, which is 0x1092, fill the first two groups of 16 digits. The last
  // 16 digits are what may differ between folders that reuse the inode.
  EXPECT_EQ(id.rfind("file:0000000000000803:0000000000001092", 0), 0u) << id;
  EXPECT_EQ(choose_posix_identity(original), id);

  PosixIdentityFacts reborn = original;
  reborn.birth_time_ns = *original.birth_time_ns + 1;
  EXPECT_NE(choose_posix_identity(reborn), id);

  PosixIdentityFacts regenerated = original;
  regenerated.file_handle = std::string("\x01\x00\x00\x00handle-gen2", 15);
  EXPECT_NE(choose_posix_identity(regenerated), id);

  // Either source alone is enough to tell the two apart.
  PosixIdentityFacts only_handle = original, only_handle_reborn = regenerated;
  // With the birth time gone from both, only the differing file handles can separate the two
  // identities.
  only_handle.birth_time_ns.reset();
  only_handle_reborn.birth_time_ns.reset();
  EXPECT_NE(choose_posix_identity(only_handle), choose_posix_identity(only_handle_reborn));
  EXPECT_EQ(choose_posix_identity(only_handle).size(), 54u);

  PosixIdentityFacts other_device = original;
  other_device.device = 0x804;
  EXPECT_NE(choose_posix_identity(other_device), id);
}

// Device and inode are left out here, since a reused inode would look like the same folder. The
// path is written as UTF-16 units, so the two bytes of the last letter become the single unit
// 00e9.
TEST(PosixIdentity, FallsBackToThePathFormWithoutBirthTimeOrHandle) {
  PosixIdentityFacts bare{0x803, 4242, std::nullopt, std::nullopt, "/srv/w\xc3\xa9"};
  EXPECT_EQ(choose_posix_identity(bare), "path:002f007300720076002f007700e9");
}

}  // namespace
}  // namespace aruv::platform
