/*
 * Answers questions about files and folders through wide-character Win32 calls, taking UTF-8 in
 * and giving UTF-8 back. The current-directory and absolute-path lookups ask for the needed
 * length, fill a buffer of that size, and return failures as errors; the temp folder falls back to
 * a fixed path instead. Nothing is stored between calls.
 */
#include "platform/program_files.h"

#include <windows.h>

#include "platform/win32/text.h"
#include "platform/win32/unique_handle.h"

namespace aruv::platform {

SearchRule native_search_rule() { return SearchRule::Windows; }

bool is_regular_file(const std::string& path) {
  // GetFileAttributesW would describe a link itself; opening the file follows it.
  UniqueHandle h(CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return false;
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(h.get(), &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
}

// No permission or extension is checked: being a regular file is enough.
bool is_executable_file(const std::string& path) { return is_regular_file(path); }

std::string temp_dir() {
  wchar_t buffer[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  if (n == 0 || n > MAX_PATH + 1) return "C:\\Windows\\Temp";
  std::wstring dir(buffer, n);
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  return narrow(dir);
}

Result<std::string> current_dir() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return make_error(last_os_error_text());
  // The length query counts the terminating null and the filling call does not: C:\Work gives 8,
  // then 7.
  std::wstring buffer(size, L'\0');
  DWORD n = GetCurrentDirectoryW(size, buffer.data());
  if (n == 0 || n >= size) return make_error(last_os_error_text());
  buffer.resize(n);
  return narrow(buffer);
}

Result<std::string> make_absolute(const std::string& path) {
  if (path.empty()) return make_error("empty path");
  std::wstring wide = widen(path);
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return make_error(last_os_error_text());
  std::wstring buffer(size, L'\0');
  DWORD n = GetFullPathNameW(wide.c_str(), size, buffer.data(), nullptr);
  if (n == 0 || n >= size) return make_error(last_os_error_text());
  buffer.resize(n);
  return narrow(buffer);
}

}  // namespace aruv::platform
