/*
 * Converts between UTF-8 and UTF-16 and turns Win32 error codes into readable text. Each
 * conversion calls the API twice, first for the length and then to fill a string of exactly that
 * size. The error texts pass through the same lossy conversion.
 */
#include "platform/win32/text.h"

#include <windows.h>

namespace aruv::platform {

std::wstring widen(std::string_view utf8) {
  // The API treats a zero length as an error, so empty input is answered here.
  if (utf8.empty()) return {};
  // The length is passed explicitly, so no terminating null is needed or counted: the two bytes of
  // "é" give n = 1. Malformed bytes become U+FFFD.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

bool narrow_strict(std::wstring_view utf16, std::string& out) {
  // Cleared first, so a refused conversion leaves out empty rather than holding old text.
  out.clear();
  if (utf16.empty()) return true;
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return true;
}

std::string os_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  // Windows allocates the message and stores its address in buffer, hence the cast and the
  // LocalFree below. Inserts such as %1 stay as they are because no arguments are supplied.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer) {
    text = narrow(std::wstring_view(buffer, n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  }
  if (buffer) LocalFree(buffer);
  if (text.empty()) text = "Unknown error";
  return text + " (os error " + std::to_string(code) + ")";
}

// Call this straight after the failing function, before another call changes the thread's last
// error.
std::string last_os_error_text() { return os_error_text(GetLastError()); }

}  // namespace aruv::platform
