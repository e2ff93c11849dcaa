#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace aruv {

// One well-formed UTF-8 character: no overlong forms, no surrogates, at most U+10FFFF.
struct Utf8Char {
  char32_t code_point = 0;
  size_t length = 0;  // 0: the bytes at `at` do not start a well-formed character
};

inline Utf8Char decode_utf8(std::string_view s, size_t at) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  if (at >= s.size()) return {};
  const uint8_t c = b(at);
  if (c < 0x80) return {c, 1};
  size_t len;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
  else return {};
  if (len > s.size() - at) return {};
  for (size_t k = 1; k < len; ++k) {
    if ((b(at + k) & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b(at + k) & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return {};
  if (cp >= 0xD800 && cp <= 0xDFFF) return {};
  return {cp, len};
}

bool is_valid_utf8(std::string_view text);

// Length of the longest prefix of at most max_bytes that ends on a character boundary
// (assuming valid UTF-8: continuation bytes are never the start of a character).
size_t utf8_floor(std::string_view text, size_t max_bytes);

// The bytes as UTF-8 text: each invalid sequence (its longest part that could begin a valid
// one, or else a single byte) becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The raw bytes as a double-quoted, escaped text for error messages: printable ASCII as is,
// quotes and backslashes escaped, other bytes of invalid sequences as \xHH.
std::string quote_escaped(std::string_view bytes);

}  // namespace aruv
