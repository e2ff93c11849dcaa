#include "secrets/secret_text.h"

namespace aruv {

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool istarts_with_ascii(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

bool iends_with_ascii(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && iequals_ascii(text.substr(text.size() - suffix.size()), suffix);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

namespace {

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Multi-byte White_Space characters in UTF-8.
bool is_wide_space(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.size() == 2) return b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0);
  if (s.size() != 3) return false;
  if (b(0) == 0xE1) return b(1) == 0x9A && b(2) == 0x80;
  if (b(0) == 0xE3) return b(1) == 0x80 && b(2) == 0x80;
  if (b(0) != 0xE2) return false;
  if (b(1) == 0x80) return (b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF;
  return b(1) == 0x81 && b(2) == 0x9F;
}

}  // namespace

size_t whitespace_at(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  if (is_ascii_space(static_cast<unsigned char>(text[at]))) return 1;
  for (size_t n : {size_t{2}, size_t{3}})
    if (at + n <= text.size() && is_wide_space(text.substr(at, n))) return n;
  return 0;
}

size_t whitespace_before(std::string_view text, size_t end) {
  if (end == 0 || end > text.size()) return 0;
  if (is_ascii_space(static_cast<unsigned char>(text[end - 1]))) return 1;
  for (size_t n : {size_t{2}, size_t{3}})
    if (end >= n && is_wide_space(text.substr(end - n, n))) return n;
  return 0;
}

bool contains_whitespace(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (whitespace_at(text, i)) return true;
  return false;
}

std::string_view trim_start(std::string_view text) {
  size_t i = 0;
  while (size_t n = whitespace_at(text, i)) i += n;
  return text.substr(i);
}

std::string_view trim(std::string_view text) {
  text = trim_start(text);
  size_t end = text.size();
  while (size_t n = whitespace_before(text, end)) end -= n;
  return text.substr(0, end);
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0, start = 0;
  while (i < text.size()) {
    if (size_t n = whitespace_at(text, i)) {
      if (i > start) words.push_back(text.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) words.push_back(text.substr(start));
  return words;
}

namespace {

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || is_ascii_digit(c); }

// Length of the environment reference starting at `at`, 0 when none starts there.
size_t env_ref_at(std::string_view s, size_t at) {
  if (s.compare(at, 2, "${") != 0) return 0;
  size_t i = at + 2;
  if (s.compare(i, 4, "env:") == 0 && i + 4 < s.size() && is_ident_start(s[i + 4])) i += 4;
  if (i >= s.size() || !is_ident_start(s[i])) return 0;
  while (i < s.size() && is_ident_char(s[i])) ++i;
  if (s.compare(i, 1, "}") == 0) return i + 1 - at;
  if (s.compare(i, 3, ":-}") == 0) return i + 3 - at;
  return 0;
}

}  // namespace

std::string remove_env_refs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (size_t n = env_ref_at(text, i)) {
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool only_env_refs(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = env_ref_at(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string_view strip_quotes(std::string_view v) {
  while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
  return v;
}

bool is_shell_char(char c) {
  switch (c) {
    case '&': case '|': case '<': case '>': case ';': case '(': case ')': case '{': case '}':
    case '[': case ']': case '\'': case '"': case '`': case '$':
      return true;
    default:
      return false;
  }
}

bool contains_shell_chars(std::string_view text, bool ignore_ampersand) {
  for (char c : text)
    if (is_shell_char(c) && !(ignore_ampersand && c == '&')) return true;
  return false;
}

}  // namespace aruv
