#include "platform/files.h"

#include <windows.h>

#include <chrono>

#include "platform/random.h"
#include "platform/win32/text.h"
#include "util/text.h"

namespace aruv::platform {
namespace {

constexpr int kReplaceAttempts = 200;
constexpr std::chrono::milliseconds kReplacePause{10};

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
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        Status removed = remove_tree(path + L"\\" + name);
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

Status write_file_replacing(const std::string& path, const std::string& bytes) {
  unsigned char noise[8];
  if (auto filled = fill_random(noise, sizeof noise); !filled) return filled;
  const std::wstring temp = widen(path + ".tmp-" + hex_encode(noise, sizeof noise));
  HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return make_error(last_os_error_text());
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    DWORD written = 0;
    ok = ::WriteFile(file, bytes.data() + done, part, &written, nullptr) != 0;
    done += written;
  }
  std::string text = ok ? std::string() : last_os_error_text();
  ::CloseHandle(file);
  if (ok) {
    // While another writer's rename onto the same file completes, or a reader has it open
    // without delete sharing, the replacement is refused for a moment: try again briefly.
    const std::wstring target = widen(path);
    for (int attempt = 0;; ++attempt) {
      if (::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) break;
      DWORD error = ::GetLastError();
      bool transient = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
      if (!transient || attempt >= kReplaceAttempts) {
        ok = false;
        text = os_error_text(error);
        break;
      }
      ::Sleep(static_cast<DWORD>(kReplacePause.count()));
    }
  }
  if (!ok) {
    ::DeleteFileW(temp.c_str());
    return make_error(text);
  }
  return {};
}

Result<std::vector<std::string>> list_folder(const std::string& path) {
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

Result<std::string> executable_path() {
  std::wstring buffer(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return make_error(last_os_error_text());
  buffer.resize(n);
  return narrow(buffer);
}

}  // namespace aruv::platform
