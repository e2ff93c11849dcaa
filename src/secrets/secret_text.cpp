#include "secrets/secret_text.h"

namespace aruv {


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
