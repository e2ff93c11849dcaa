/*
 * Finds the user's profile folders and makes or reads what lies there through the wide Win32
 * calls, widening each path on the way in. Failures come back as results with a text; a path taken
 * from the environment is accepted only when absolute.
 */
#include "platform/dirs.h"

#include <windows.h>

#include "platform/env.h"
#include "platform/folder_identity.h"
#include "platform/win32/text.h"
#include "platform/win32/unique_handle.h"

namespace aruv::platform {

bool is_absolute_path(const std::string& path) { return is_absolute_windows_path(path); }

// An empty base gives the name alone, so it stays relative instead of becoming rooted at the
// drive: "" and "a" give "a", "C:\x" and "a" give "C:\x\a".
std::string join_path(const std::string& base, const std::string& name) {
  if (base.empty() || base.back() == '\\' || base.back() == '/') return base + name;
  return base + "\\" + name;
}

Result<std::string> local_app_data() {
  auto value = env_var("LOCALAPPDATA");
  if (!value || !*value || !is_absolute_path(**value)) return make_error("LOCALAPPDATA unavailable");
  return **value;
}

Result<std::string> config_home() {
  auto value = env_var("APPDATA");
  if (!value || !*value || !is_absolute_path(**value)) return make_error("APPDATA unavailable");
  return **value;
}

Status make_private_folder(const std::string& path) {
  // Folders under the user's profile are the user's own; nothing to check beyond the type.
  if (!CreateDirectoryW(widen(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return make_error("Cannot create the folder " + path + " (" + last_os_error_text() + ")");
  }
  // Looked at after the creation because "already exists" is also the answer for a plain file of
  // that name. A junction carries the folder bit too, so the reparse bit is tested separately.
  DWORD attributes = GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return make_error("Cannot use " + path + ": it is not a folder.");
  }
  return {};
}

Result<std::string> read_file(const std::string& path) {
  // Full sharing lets others write, rename or delete the file while it is being read.
  UniqueHandle h(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return make_error(last_os_error_text());
  if (GetFileType(h.get()) != FILE_TYPE_DISK) return make_error("not a regular file");
  std::string data;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buffer, sizeof buffer, &got, nullptr)) return make_error(last_os_error_text());
    // A successful read of zero bytes is the end of the file.
    if (got == 0) break;
    data.append(buffer, got);
  }
  return data;
}

}  // namespace aruv::platform
