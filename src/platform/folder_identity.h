#pragma once
// Opening a folder and reading the file system's own identifier of it, so that a folder that
// was deleted and re-created, or replaced by a link, under the same path reads differently.
//
// The rules that are plain data (identity layouts, the Windows fallback order, Windows path
// roots, the error classes) are pure and built on every OS so both builds test them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace aruv::platform {

// A folder failure is an Error whose code says how it reads to the user. System errors carry the
// OS description as the message, e.g. "The system cannot find the file specified. (os error 2)",
// and one of NotFound (no such file or path), AccessDenied (permissions, logon), Unavailable
// (drive, device or network share unreachable), NotDirectory (the OS says the path is not a
// directory) or SystemError (any other). NotAFolder (the opened object is not a directory) has
// no message. Code None: not a system error; the message is the whole text.

// ---- Pure rules (every build) ----

// The Win32 error table: which class each error number belongs to.
ErrorCode classify_win32_error(uint32_t code);
// The errno counterparts of the same classes.
ErrorCode classify_errno(int error_number);
// The Win32 error carried by an HRESULT of facility Win32, if any.
std::optional<uint32_t> win32_error_of_hresult(uint32_t hresult);

// Absolute in the Windows sense: a drive ("C:"), UNC ("\\server\share"), verbatim ("\\?\")
// or device ("\\.\") prefix followed by a root separator; '\' and '/' both separate.
bool is_absolute_windows_path(std::string_view path);
// The path that walking up through parents ends at: "C:\", "\\server\share\", "\\?\C:\",
// "\\?\UNC\server\share\", "\\.\device\". nullopt when the path is not absolute.
std::optional<std::string> windows_path_root(std::string_view path);

// The three identity layouts; hex digits lowercase and zero-padded.
// "file:" + 16 hex volume + ":" + 32 hex of the 16 id bytes in memory order (54 characters).
std::string file_id_identity(uint64_t volume_serial, const std::array<uint8_t, 16>& file_id);
// "file-legacy:" + 8 hex volume + ":" + 8 hex high + 8 hex low (37 characters).
std::string legacy_identity(uint32_t volume_serial, uint32_t index_high, uint32_t index_low);
// "path:" + 4 hex digits per UTF-16 code unit of the final path name.
std::string path_identity(std::u16string_view final_path);
// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::u16string utf16_of(std::string_view utf8);

// What a Windows directory handle answered to each identity query; error 0 means success.
struct FileIdQuery {
  uint32_t error = 0;
  uint64_t volume_serial = 0;
  std::array<uint8_t, 16> file_id{};
};
struct LegacyIndexQuery {
  uint32_t error = 0;
  uint32_t volume_serial = 0;
  uint32_t index_high = 0;
  uint32_t index_low = 0;
};
struct FinalPathQuery {
  uint32_t error = 0;
  std::u16string path;
};
struct WindowsIdentityQueries {
  std::function<FileIdQuery()> file_id;
  std::function<LegacyIndexQuery()> legacy_index;
  std::function<FinalPathQuery()> final_path;
  // The Error for the Win32 error that ends the search (on Windows: the system's text and class).
  std::function<Error(uint32_t)> error;
};
// File ID, then the legacy index, then the final path; each query is asked only when needed.
// The identity, or queries.error of the Win32 error that ends the search.
Result<std::string> choose_windows_identity(const WindowsIdentityQueries& queries);

// What a POSIX folder offered: device and inode always; a birth time and a file handle when the
// file system has them. Either one tells a re-created folder from the old one even when the
// inode number is reused; without both, the identity falls back to the path form.
struct PosixIdentityFacts {
  uint64_t device = 0;
  uint64_t inode = 0;
  std::optional<uint64_t> birth_time_ns;
  std::optional<std::string> file_handle;  // handle type and bytes, as returned by the OS
  std::string final_path;                  // UTF-8
};
std::string choose_posix_identity(const PosixIdentityFacts& facts);

// ---- OS calls ----


// A directory opened for listing and reading attributes, links followed; closed by the destructor.
class FolderHandle {
 public:
  struct Impl;
  FolderHandle(FolderHandle&&) noexcept;
  FolderHandle& operator=(FolderHandle&&) noexcept;
  ~FolderHandle();

  static Result<FolderHandle> open(const std::string& path);

  // Checks that the object is a directory, then reads its identity.
  Result<std::string> identity() const;

 private:
  explicit FolderHandle(Impl* impl);
  std::unique_ptr<Impl> impl_;
};

// How many handles (Windows) or descriptors (elsewhere) this process has open; 0 when unknown.
// For leak checks.
size_t open_handle_count();

// Opens the root of the path's drive or share with attribute access only and closes it again:
// an error says why it does not open.
Status check_folder_root(const std::string& path);

}  // namespace aruv::platform
