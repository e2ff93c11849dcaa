#include "library/display_text.h"

#include <cstdio>

#include "util/utf8.h"

namespace aruv {

namespace {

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
    const unsigned char first = static_cast<unsigned char>(text[at]);
    const size_t length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? first : length == 2 ? (first & 0x1F) : length == 3 ? (first & 0x0F) : (first & 0x07);
    for (size_t i = 1; i < length && at + i < text.size(); ++i) cp = (cp << 6) | (text[at + i] & 0x3F);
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
  text.resize(utf8_floor(text, max_bytes));
  text += "\u2026";
  return text;
}

}  // namespace aruv
