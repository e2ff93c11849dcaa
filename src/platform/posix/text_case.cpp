/*
 * Lower-cases UTF-8 text in one pass: the input is made well-formed, then each character is
 * decoded, mapped through the C library and encoded again. The locale is made once on the first
 * call and shared by later ones.
 */
#include "platform/text_case.h"

#include <locale.h>
#include <wctype.h>

#include "util/utf8.h"

namespace aruv::platform {

namespace {

// Any locale with Unicode tables will do: lower-casing here ignores language rules.
locale_t unicode_locale() {
  // Kept for the life of the process and never freed. The "C" fallback still maps the ASCII
  // letters.
  static const locale_t locale = [] {
    locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return made ? made : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return locale;
}

// The lead byte carries the top bits and each following byte six more: U+00E9 becomes C3 A9,
// U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string unicode_lowercase(std::string_view utf8) {
  const std::string text = is_valid_utf8(utf8) ? std::string(utf8) : utf8_lossy(utf8);
  const locale_t locale = unicode_locale();
  std::string out;
  // A starting size only: a lower-case form may take more or fewer bytes than its original.
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    // The text is well-formed by now, so every character decodes.
    const auto [cp, length] = decode_utf8(text, at);
    at += length;
    // One character in, one out. Without a locale the text passes through unchanged.
    const wint_t lower = locale ? ::towlower_l(static_cast<wint_t>(cp), locale) : static_cast<wint_t>(cp);
    append_utf8(out, static_cast<char32_t>(lower));
  }
  return out;
}

}  // namespace aruv::platform
