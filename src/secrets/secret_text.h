#pragma once
// Text helpers shared by the secret rules and redactors: ASCII folding, Unicode whitespace,
// environment references.
#include <string>
#include <string_view>
#include <vector>

namespace aruv {

inline constexpr std::string_view kRedacted = "[redacted]";

inline bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals_ascii(std::string_view a, std::string_view b);
bool istarts_with_ascii(std::string_view text, std::string_view prefix);
bool iends_with_ascii(std::string_view text, std::string_view suffix);
std::string lower_ascii(std::string_view text);

// Byte length of the Unicode White_Space character starting at `at`, 0 when there is none.
size_t whitespace_at(std::string_view text, size_t at);
// Byte length of the White_Space character ending right before `end`, 0 when there is none.
size_t whitespace_before(std::string_view text, size_t end);
bool contains_whitespace(std::string_view text);
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
// Words separated by runs of whitespace; no empty words.
std::vector<std::string_view> split_words(std::string_view text);

// The text with every complete ${NAME}, ${env:NAME} and ${NAME:-} (NAME an identifier) removed.
std::string remove_env_refs(std::string_view text);
// Nothing is left once the references are removed (so also true for the empty text).
bool only_env_refs(std::string_view text);

// Surrounding double and single quotes removed.
std::string_view strip_quotes(std::string_view text);

// The shell punctuation that makes a value more than a plain word.
bool is_shell_char(char c);
bool contains_shell_chars(std::string_view text, bool ignore_ampersand = false);

// Whether `at` starts a character (not a UTF-8 continuation byte).
inline bool is_char_boundary(std::string_view text, size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

}  // namespace aruv
