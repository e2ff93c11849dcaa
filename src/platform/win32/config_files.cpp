/*
 * Reads size-limited files and lists folders, reporting a missing name as NotFound apart from
 * other failures. The variants that take a root first split the path into the parts below it, then
 * walk those folders from the top and refuse links, and only then go on to the plain read or
 * listing. The folder handles stay open until that work has returned. The home folder comes from
 * the environment, with the temporary directory as last resort.
 */
#include "platform/config_files.h"

#include <windows.h>

#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/folder_identity.h"
#include "platform/path_text.h"
#include "platform/program_files.h"
#include "platform/win32/text.h"
#include "platform/win32/unique_handle.h"

namespace aruv::platform {

namespace {

// Reparse points that stand for another name; other kinds (cloud placeholders) are ordinary files.
bool is_name_surrogate(DWORD attributes, DWORD tag) {
  // The tag means something only when the reparse attribute is set, so both are tested.
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

bool is_missing_error(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// A failed open: a missing name reads as NotFound, the rest keep the system's class and text.
Error open_error(DWORD code) {
  return Error(os_error_text(code), is_missing_error(code) ? ErrorCode::NotFound : classify_win32_error(code));
}

Error outside_root(const std::string& root, const std::string& path) {
  return Error(path + " does not lie below " + root, ErrorCode::AccessDenied);
}

constexpr std::string_view kSeparators = "\\/";

// The folders `parts` names below `root`, the first `count` of them, each opened without
// following a reparse point and held open without delete sharing, so that none can be renamed
// or replaced by a link until the handles are closed.
class HeldFolders {
 public:
  // A constructor cannot return a Status, so the outcome is kept in status_, and callers must
  // check it before using the path. The root itself is taken as given and not checked for being a
  // link.
  HeldFolders(const std::string& root, const std::vector<std::string>& parts, size_t count) {
    std::wstring at = widen(root);
    // Goes from the top down and stops at the first part that fails, so nothing is opened beneath
    // a link or a file.
    for (size_t i = 0; i < count && status_.ok(); ++i) {
      if (!at.empty() && at.back() != L'\\' && at.back() != L'/') at += L'\\';
      at += widen(parts[i]);
      // Backup semantics are needed to open a folder at all. With the reparse flag a link is
      // opened itself, so the check below sees the link and not its target.
      HANDLE h = CreateFileW(at.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        status_ = open_error(GetLastError());
        break;
      }
      // Stored before the checks, so the vector owns the handle even when one of them fails.
      handles_.emplace_back(h);
      FILE_ATTRIBUTE_TAG_INFO info{};
      if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) {
        status_ = Error(last_os_error_text(), ErrorCode::SystemError);
      } else if (is_name_surrogate(info.FileAttributes, info.ReparseTag)) {
        status_ = Error(parts[i] + " is a link", ErrorCode::Unsupported);
      } else if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // NotFound, as for a missing name: a file standing where a folder should be means the path
        // beyond it cannot exist.
        status_ = Error(parts[i] + " is not a folder", ErrorCode::NotFound);
      }
    }
  }
  HeldFolders(const HeldFolders&) = delete;
  HeldFolders& operator=(const HeldFolders&) = delete;

  const Status& status() const { return status_; }

 private:
  std::vector<UniqueHandle> handles_;
  Status status_;
};

}  // namespace

Result<std::string> read_bounded_file(const std::string& path, size_t max_bytes, bool follow_links) {
  // Without link following the link itself is opened, and the surrogate test below then rejects
  // it. With it, the attributes are those of the target.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  UniqueHandle h(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, flags, nullptr));
  if (!h.valid()) return open_error(GetLastError());
  FILE_ATTRIBUTE_TAG_INFO info{};
  // If the attributes cannot be read, the file counts as not regular. The file type test keeps out
  // pipes, consoles and other devices.
  const bool regular = GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &info, sizeof info) &&
                       !(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                       !is_name_surrogate(info.FileAttributes, info.ReparseTag) && GetFileType(h.get()) == FILE_TYPE_DISK;
  if (!regular) return Error("Not a regular file", ErrorCode::Unsupported);
  std::string data;
  DWORD read_error = 0;
  char buffer[65536];
  // Goes on while the size equals the limit, because only one more read tells a file of exactly
  // that size from a longer one. With a limit of 100, a file of 100 bytes ends on an empty read
  // and is accepted; one of 101 leaves the loop and is refused. At most one buffer beyond the
  // limit is held in memory.
  while (data.size() <= max_bytes) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buffer, sizeof buffer, &got, nullptr)) {
      read_error = GetLastError();
      // Zero stands for no error after the loop, so a failure without a code needs one, or the
      // partial data would pass as the whole file.
      if (read_error == 0) read_error = ERROR_READ_FAULT;
      break;
    }
    if (got == 0) break;
    data.append(buffer, got);
  }
  if (read_error != 0) return Error(os_error_text(read_error), ErrorCode::SystemError);
  if (data.size() > max_bytes) return Error("Larger than " + std::to_string(max_bytes) + " bytes", ErrorCode::Unsupported);
  return data;
}

Result<std::string> read_bounded_file_below(const std::string& root, const std::string& path, size_t max_bytes) {
  auto parts = parts_below(root, path, kSeparators);
  // The root itself is refused too, since no file name is left to read; this also keeps the size
  // below from wrapping at zero.
  if (!parts || parts->empty()) return outside_root(root, path);
  // The last part is the file, so it is left out here: for parts a and b.txt only a is opened as a
  // folder. The read then refuses b.txt if it is a link.
  HeldFolders held(root, *parts, parts->size() - 1);
  ARUV_TRY(held.status());
  return read_bounded_file(path, max_bytes, false);
}

bool global_config_links_allowed() { return false; }

Result<std::vector<FolderEntry>> list_folder(const std::string& path) {
  std::wstring pattern = widen(path);
  // "C:\a" becomes "C:\a\*" and "C:\" becomes "C:\*". An empty path becomes "*", which lists the
  // current directory.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A file in place of the folder lists as no folder at all.
    if (code == ERROR_DIRECTORY) return Error(os_error_text(code), ErrorCode::NotFound);
    return open_error(code);
  }
  std::vector<FolderEntry> entries;
  do {
    std::wstring_view wide = data.cFileName;
    // In a do loop, continue still runs the condition, so the search moves on to the next entry.
    if (wide == L"." || wide == L"..") continue;
    FolderEntry item;
    // A name that fails the strict conversion is listed all the same, with narrow's text and
    // name_valid false, so callers can tell that the text may not lead back to the file.
    item.name_valid = narrow_strict(wide, item.name);
    if (!item.name_valid) item.name = narrow(wide);
    // Names with a leading dot count as hidden too, as on POSIX systems.
    item.hidden = (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) || (!wide.empty() && wide[0] == L'.');
    item.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    item.is_file = !item.is_folder && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (!item.is_folder && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      // A link to a file: what it points at decides.
      DWORD target = GetFileAttributesW((widen(path) + L"\\" + std::wstring(wide)).c_str());
      item.is_file = target != INVALID_FILE_ATTRIBUTES && !(target & FILE_ATTRIBUTE_DIRECTORY);
    }
    entries.push_back(std::move(item));
  } while (FindNextFileW(find, &data));
  // FindNextFileW returns false both at the end and on failure, and only the code tells them
  // apart. It is read before FindClose, which may change it. After a failure the entries gathered
  // so far are dropped.
  const DWORD code = GetLastError();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) return Error(os_error_text(code), ErrorCode::SystemError);
  return entries;
}

Result<std::vector<FolderEntry>> list_folder_below(const std::string& root, const std::string& path) {
  auto parts = parts_below(root, path, kSeparators);
  if (!parts) return outside_root(root, path);
  // Unlike the file read, this checks every part, since the last one is the folder to list. An
  // empty list of parts is accepted.
  HeldFolders held(root, *parts, parts->size());
  ARUV_TRY(held.status());
  return list_folder(path);
}

std::optional<std::string> home_folder() {
  // A variable that cannot be read, is unset or is empty falls through to the next choice, so a
  // value is always returned here.
  if (auto value = env_var("USERPROFILE"); value && *value && !(*value)->empty()) return **value;
  if (auto value = env_var("HOME"); value && *value && !(*value)->empty()) return **value;
  return temp_dir();
}

}  // namespace aruv::platform
