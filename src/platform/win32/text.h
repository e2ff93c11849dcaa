#pragma once
// UTF-8 <-> UTF-16 and Win32 error texts.
#include <string>
#include <string_view>

namespace aruv::platform {

std::wstring widen(std::string_view utf8);
// Lossy: unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);
// Strict: false when the text holds unpaired surrogates.
bool narrow_strict(std::wstring_view utf16, std::string& out);
// The system's message for an error code, e.g. "Access is denied. (os error 5)".
std::string os_error_text(unsigned long code);
std::string last_os_error_text();

}  // namespace aruv::platform
