/*
 * Makes text fit to show: escape_display writes control and invisible characters as visible
 * escapes, and cut_display shortens a text without splitting a character.
 */
#include "library/display_text.h"

#include <cstdio>

#include "util/utf8.h"

namespace aruv {

namespace {

// Covers control characters, zero-width characters, line separators and direction marks, which
// could hide or reorder what the user sees.
bool is_hidden_code_point(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF;
}

}  // namespace

std::string escape_display(std::string_view input) {
  const std::string text = utf8_lossy(input);
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    // utf8_lossy made every character well-formed.
    const auto [cp, length] = decode_utf8(text, at);
    if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (is_hidden_code_point(cp)) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
      out += buffer;
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  return out;
}

std::string cut_display(std::string text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // Steps back to a character boundary: "abcd" plus a two-byte letter, cut at 5, keeps "abcd". The
  // ellipsis comes on top of the limit.
  text.resize(utf8_floor(text, max_bytes));
  text += "\u2026";
  return text;
}

}  // namespace aruv
