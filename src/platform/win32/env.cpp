/*
 * Reads, lists and sets the variables of the current process, converting between the system's
 * UTF-16 and the program's narrow strings. Reading is strict: a value that can't be converted
 * exactly is an error which shows it in escaped form, and a name that can't be converted is left
 * out of the list.
 */
#include "platform/env.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string_view>

#include "platform/win32/text.h"

namespace aruv::platform {
namespace {

// Unpaired surrogates shown as \u{d800}, the rest as UTF-8.
std::string quote_utf16(const std::wstring& value) {
  std::string out = "\"";
  for (size_t i = 0; i < value.size(); ++i) {
    wchar_t c = value[i];
    bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    // Both halves of a pair are converted together because neither is a character alone: D83D
    // followed by DE00 is one code point. The extra step of i keeps the low half from being
    // escaped as unpaired on the next round.
    if (high && i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF) {
      out += narrow(value.substr(i, 2));
      ++i;
    } else if (high || low) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      // Quotes and backslashes are escaped as well, so an escape written above can't be mistaken
      // for text that was in the value.
      out += buf;
    } else if (c == L'"' || c == L'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += narrow(std::wstring(1, c));
    }
  }
  return out + "\"";
}

}  // namespace

// Gives an empty optional for a variable that is not set, an empty string for one set to nothing,
// and an error for invalid UTF-16.
Result<std::optional<std::string>> env_var(const char* name) {
  std::wstring wname = widen(name);
  // Zero can mean unset or empty, and only the last error tells them apart, so a leftover code
  // from an earlier call has to be cleared first.
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::optional<std::string>();
    return std::optional<std::string>(std::string());
  }
  std::wstring value(size, L'\0');
  // The first call counts the terminator and this one does not: "abc" gives 4, then 3, and the
  // resize drops the spare character.
  DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), size);
  value.resize(n);
  std::string text;
  if (!narrow_strict(value, text)) return make_error("environment variable was not valid unicode: " + quote_utf16(value));
  return std::optional<std::string>(std::move(text));
}

std::vector<std::string> environment_names() {
  std::vector<std::string> names;
  wchar_t* strings = GetEnvironmentStringsW();
  if (!strings) return names;
  // The block is a run of NUL-terminated entries closed by an empty one. After "A=1" the pointer
  // moves 4 characters, past the terminator, to the next entry.
  for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
    std::wstring_view text(entry);
    // Hidden entries such as "=C:=C:\dir" start with '='; their names are not ours to touch.
    size_t eq = text.find(L'=', 1);
    std::string name;
    if (eq != 0 && narrow_strict(std::wstring(text.substr(0, eq)), name) && !name.empty()) names.push_back(std::move(name));
  }
  FreeEnvironmentStringsW(strings);
  return names;
}

// No value passes a null pointer, which deletes the variable; an empty string sets it to nothing.
// The widened temporaries live until the call has returned.
void set_env_var(const char* name, const std::optional<std::string>& value) {
  SetEnvironmentVariableW(widen(name).c_str(), value ? widen(*value).c_str() : nullptr);
}

}  // namespace aruv::platform
