/*
 * Strips environment references and quotes from text and spots shell punctuation. remove_env_refs
 * and only_env_refs walk the text from left to right and share one test for what counts as a
 * reference.
 */
#include "secrets/secret_text.h"

#include "util/env_ref.h"

namespace aruv {


namespace {

// Length of the plain environment reference starting at `at` (a name, at most an empty
// default), 0 when none starts there.
size_t plain_env_ref_at(std::string_view s, size_t at) {
  auto ref = env_ref_at(s, at);
  // A non-empty default is literal text that may itself be a secret, so "${NAME:-abc}" does not
  // count as a plain reference.
  if (!ref || !ref->is_identifier || (ref->fallback && !ref->fallback->empty())) return 0;
  return ref->end - at;
}

}  // namespace

std::string remove_env_refs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (size_t n = plain_env_ref_at(text, i)) {
      // Removal joins the neighbours: "a${X}b" becomes "ab".
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool only_env_refs(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = plain_env_ref_at(text, i);
    // One byte outside a reference settles it: "${A}-${B}" fails at the dash.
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
