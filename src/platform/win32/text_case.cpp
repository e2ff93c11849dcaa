/*
 * Lowercases UTF-8 text by way of UTF-16, repairing malformed input first and returning the text
 * with its case unchanged if the mapping fails.
 */
#include "platform/text_case.h"

#include <windows.h>

#include "platform/win32/text.h"
#include "util/utf8.h"

namespace aruv::platform {

std::string unicode_lowercase(std::string_view utf8) {
  const std::wstring wide = widen(is_valid_utf8(utf8) ? std::string(utf8) : utf8_lossy(utf8));
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  int needed = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), length, nullptr, 0, nullptr, nullptr, 0);
  if (needed <= 0) return narrow(wide);
  std::wstring lower(static_cast<size_t>(needed), L'\0');
  needed = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), length, lower.data(), needed, nullptr, nullptr, 0);
  if (needed <= 0) return narrow(wide);
  lower.resize(static_cast<size_t>(needed));
  return narrow(lower);
}

}  // namespace aruv::platform
