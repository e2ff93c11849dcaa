#pragma once
// Text helpers used across the program: ASCII case folding, Unicode White_Space (tab, line feed,
// vertical tab, form feed, carriage return, space, U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000) in UTF-8 text, character boundaries, and hex digits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace aruv {

inline bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// For char and for the wide characters of Windows' own strings.
template <typename Char>
constexpr Char ascii_lower(Char c) {
  return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool iequals_ascii(std::string_view a, std::string_view b);
bool istarts_with_ascii(std::string_view text, std::string_view prefix);
bool iends_with_ascii(std::string_view text, std::string_view suffix);
std::string lower_ascii(std::string_view text);
std::string upper_ascii(std::string_view text);

// Byte length of the Unicode White_Space character starting at `at`, 0 when there is none.
size_t whitespace_at(std::string_view text, size_t at);
// Byte length of the White_Space character ending right before `end`, 0 when there is none.
size_t whitespace_before(std::string_view text, size_t end);
bool contains_whitespace(std::string_view text);
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
// Words separated by runs of whitespace; no empty words.
std::vector<std::string_view> split_words(std::string_view text);

// Whether `at` starts a character (not a UTF-8 continuation byte).
inline bool is_char_boundary(std::string_view text, size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}


// 0-15 for a hex digit of either case, -1 for anything else.
int hex_digit_value(char c);
// Lowercase hex of the bytes.
std::string hex_encode(const unsigned char* bytes, size_t size);
// The low `digits` hex digits of `value`, lowercase, zero-padded, appended to `out`.
void append_hex(std::string& out, uint64_t value, int digits);

}  // namespace aruv
