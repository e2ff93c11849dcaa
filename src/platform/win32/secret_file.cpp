#include "platform/secret_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/text.h"
#include "platform/win32/unique_handle.h"

namespace aruv::platform {

Result<std::string> read_secret_file(const std::string& path, size_t max_bytes) {
  UniqueHandle h(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return make_error(last_os_error_text());
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &info, sizeof info)) {
    return make_error(last_os_error_text());
  }
  const bool link = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                    (info.ReparseTag == IO_REPARSE_TAG_SYMLINK || info.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
  if (link) return make_error(path + " is a link, not a file of its own");
  if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(h.get()) != FILE_TYPE_DISK) {
    return make_error(path + " is not a regular file");
  }
  std::string data;
  char buffer[4096];
  while (data.size() <= max_bytes) {
    const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, max_bytes + 1 - data.size()));
    DWORD got = 0;
    if (!ReadFile(h.get(), buffer, want, &got, nullptr)) return make_error(last_os_error_text());
    if (got == 0) break;
    data.append(buffer, got);
  }
  return data;
}

}  // namespace aruv::platform
