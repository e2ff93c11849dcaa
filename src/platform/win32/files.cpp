/*
 * Creates, replaces, lists and removes files and folders with Win32 calls on widened paths.
 * Writing goes through a temporary file that is renamed onto the target, while removal of a tree
 * walks down to the leaves and takes each folder after its contents. The functions share no state;
 * each reads the last error straight after the failing call, before a clean-up call can overwrite
 * it. Depending on the function, a missing path is success, a plain answer or an error.
 */
#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/random.h"
#include "platform/win32/text.h"
#include "platform/win32/unique_handle.h"
#include "util/text.h"

namespace aruv::platform {

namespace {

Error write_error(const std::string& path, const std::string& why) {
  return make_error("Cannot write " + path + " (" + why + ")");
}

// 200 pauses of 10 ms make a refused replacement give up after about two seconds.
constexpr int kReplaceAttempts = 200;
constexpr std::chrono::milliseconds kReplacePause{10};

// Deletes depth first and goes on past failures, so as much as possible is removed; the result is
// the first failure met. A missing path is an error here.
Status remove_tree(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return make_error(last_os_error_text());
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!folder) {
    if (!::DeleteFileW(path.c_str())) return make_error(last_os_error_text());
    return {};
  }
  Status first;
  if (!link) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    // A folder that cannot be listed is not reported here: the removal below then gives the error,
    // or succeeds if the folder was empty.
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        // Following these two would recurse into the same folder again or climb to its parent.
        if (name == L"." || name == L"..") continue;
        Status removed = remove_tree(path + L"\\" + name);
        // Only the first failure is kept: once a child remains, removing its parent fails as well,
        // and that later error would hide the cause.
        if (!removed && first) first = removed;
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
  }
  // A folder link is removed as the link itself, never what it points to.
  if (!::RemoveDirectoryW(path.c_str()) && first) first = make_error(last_os_error_text());
  return first;
}

}  // namespace

// The temporary file lies in the target's own folder, so the rename stays on one volume and a
// reader finds either the old content or the whole new one. The file mode is not used on Windows.
Status write_file_atomic(const std::string& path, std::string_view data, FileMode, Replace replace,
                         Durability durability) {
  unsigned char salt[8];
  if (auto s = fill_random(salt, sizeof salt); !s) return write_error(path, s.error().message);
  std::wstring temp = widen(path + ".tmp-" + hex_encode(salt, sizeof salt));
  // CREATE_NEW refuses a name that is already taken, so another writer's temporary file is never
  // overwritten.
  UniqueHandle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return write_error(path, last_os_error_text());
  auto fail = [&](std::string why) {
    // Closed first: the file is not shared for deletion while open.
    h.reset();
    DeleteFileW(temp.c_str());
    return write_error(path, why);
  };
  size_t done = 0;
  while (done < data.size()) {
    // WriteFile takes a 32-bit length, so the data goes in pieces of at most 1 MiB: 2.5 MiB takes
    // writes of 1, 1 and 0.5 MiB. The position moves by what was really written, so a short write
    // is continued.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 20));
    DWORD wrote = 0;
    if (!WriteFile(h.get(), data.data() + done, chunk, &wrote, nullptr)) return fail(last_os_error_text());
    done += wrote;
  }
  const bool synced = durability == Durability::Synced;
  // Flushed before the rename, or after a power loss the final name could stand for content that
  // never reached the disk.
  if (synced && !FlushFileBuffers(h.get())) return fail(last_os_error_text());
  // Closed before the rename, which a file open without delete sharing would refuse.
  h.reset();
  DWORD flags = (synced ? MOVEFILE_WRITE_THROUGH : 0) | (replace == Replace::Yes ? MOVEFILE_REPLACE_EXISTING : 0);
  const std::wstring target = widen(path);
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(temp.c_str(), target.c_str(), flags)) return {};
    DWORD error = GetLastError();
    // While another writer's rename onto the same file completes, or a reader has it open
    // without delete sharing, the replacement is refused for a moment: try again briefly.
    bool transient = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    // Only a replacement is retried; without one, an existing target is a final answer.
    if (replace == Replace::Yes && transient && attempt < kReplaceAttempts) {
      Sleep(static_cast<DWORD>(kReplacePause.count()));
      continue;
    }
    DeleteFileW(temp.c_str());
    // The separate code lets the caller tell a name already taken from a write that failed.
    if (replace == Replace::No && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      return make_error(path + " already exists", ErrorCode::FileExists);
    }
    return write_error(path, os_error_text(error));
  }
}

Status remove_file(const std::string& path) {
  if (!DeleteFileW(widen(path).c_str())) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      return make_error("Cannot remove " + path + " (" + os_error_text(error) + ")");
    }
  }
  return {};
}

// Gives bare names of files and folders alike, in the order the system lists them; an empty folder
// gives an empty list.
Result<std::vector<std::string>> folder_names(const std::string& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((widen(path) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return make_error(last_os_error_text());
  std::vector<std::string> names;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    names.push_back(narrow(name));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

Status remove_path(const std::string& path) { return remove_tree(widen(path)); }

void remove_empty_folder(const std::string& path) { RemoveDirectoryW(widen(path).c_str()); }

Status create_folders(const std::string& path) {
  // Skip the root ("C:\" or "\\server\share\") and create each folder after it.
  size_t at = 0;
  // For "C:\a\b" the walk starts at 3 and makes "C:\a", then "C:\a\b". For "\\server\share\x" it
  // starts after the share, which cannot be created as a folder, so "x" comes first.
  if (path.size() >= 2 && path[1] == ':') {
    at = 3;
  } else if (path.rfind("\\\\", 0) == 0) {
    at = path.find_first_of("\\/", 2);
    at = at == std::string::npos ? path.size() : path.find_first_of("\\/", at + 1);
    at = at == std::string::npos ? path.size() : at + 1;
  }
  while (at <= path.size()) {
    size_t end = path.find_first_of("\\/", at);
    if (end == std::string::npos) end = path.size();
    std::string prefix = path.substr(0, end);
    // The length test skips the empty pieces that doubled or trailing separators leave.
    if (end > at && !CreateDirectoryW(widen(prefix).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return make_error("Cannot create the folder " + prefix + " (" + last_os_error_text() + ")");
    }
    at = end + 1;
  }
  // An existing plain file also passes the loop as "already exists", so the end result is checked.
  DWORD attributes = GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return make_error("Cannot use " + path + ": it is not a folder.");
  }
  return {};
}

bool path_exists(const std::string& path) { return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// True only when this call deleted the file, false when there was none.
Result<bool> remove_existing_file(const std::string& path) {
  if (DeleteFileW(widen(path).c_str())) return true;
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  return make_error("Cannot remove " + path + " (" + os_error_text(error) + ")");
}

Result<PathFacts> path_facts(const std::string& path) {
  PathFacts facts;
  // The attributes of a link or junction are its own: nothing is followed.
  DWORD attributes = GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return facts;
    return make_error(os_error_text(error));
  }
  // The link bit is tested first because a junction has the folder bit as well.
  facts.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? PathFacts::Kind::Link
               : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? PathFacts::Kind::Folder
                                                           : PathFacts::Kind::File;
  return facts;
}

Status make_private(const std::string&) { return {}; }

Result<std::string> own_executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return make_error("Cannot find this program's own file (" + last_os_error_text() + ")");
    // A buffer that is too small is filled and its full size returned, so only a smaller count
    // means the whole path: 260 characters grow to 520, then 1040.
    if (n < buffer.size()) return narrow(std::wstring_view(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string parent_folder(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash);
}

std::string executable_name(std::string_view stem) { return std::string(stem) + ".exe"; }

}  // namespace aruv::platform
