/*
 * Resolves a path to its final name by opening it and asking the system what the handle refers to,
 * so the target must exist. Path lists and the containment test are handed to the shared text
 * helpers with Windows separators.
 */
#include "platform/canonical_path.h"

#include <windows.h>

#include "platform/path_text.h"
#include "platform/win32/text.h"
#include "platform/win32/unique_handle.h"

namespace aruv::platform {

Result<std::string> canonical_path(const std::string& path) {
  if (path.empty()) return make_error(os_error_text(ERROR_FILE_NOT_FOUND));
  // Backup semantics so directories open too; no share restriction so we never block others.
  UniqueHandle h(CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return make_error(last_os_error_text());
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  // On success the count leaves out the terminating null; when the buffer is too small it is the
  // size needed, null included. With 260 characters, a name of 259 still fits and a longer one
  // takes the second call.
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = GetFinalPathNameByHandleW(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  }
  DWORD err = GetLastError();
  if (n == 0 || n >= buffer.size()) return make_error(os_error_text(err));
  buffer.resize(n);
  return strip_extended_prefix(narrow(buffer));
}

std::vector<std::string> split_path_list(const std::string& text) { return split_path_list_windows(text); }

bool canonical_path_within(const std::string& root, const std::string& path) {
  return path_within(root, path, "\\/");
}

}  // namespace aruv::platform
