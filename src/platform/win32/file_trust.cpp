#include "platform/file_trust.h"

#include <windows.h>

#include "platform/win32/text.h"

namespace aruv::platform {

Result<EntryTrust> entry_trust(const std::string& path) {
  EntryTrust trust;
  DWORD attributes = GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return trust;
    return make_error(os_error_text(error));
  }
  trust.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryTrust::Kind::Link
               : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? EntryTrust::Kind::Folder
                                                           : EntryTrust::Kind::File;
  return trust;
}

// Links on Windows (junctions, symbolic links) are not followed by the walk: the profile
// folders hold none of ours, and a reparse point is reported as a link by entry_trust.
Result<std::optional<std::string>> link_target(const std::string&) { return std::optional<std::string>{}; }

std::string user_name() {
  wchar_t buffer[257];
  DWORD size = 257;
  if (!GetUserNameW(buffer, &size) || size == 0) return {};
  return narrow(std::wstring_view(buffer, size - 1));
}

}  // namespace aruv::platform
