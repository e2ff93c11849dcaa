/*
 * Tries the cheap tests on a trimmed value first, then its name=value pieces, and runs the URL
 * redactor last.
 */
#include "secrets/secret_value.h"

#include "secrets/redactors.h"
#include "secrets/secret_rules.h"
#include "secrets/secret_text.h"

namespace aruv {

bool looks_like_secret_value(std::string_view value) {
  std::string_view v = trim(value);
  if (has_token_prefix(v) || looks_random(v)) return true;
  if (v.substr(0, 6) == "Basic " || istarts_with_ascii(v, "bearer ")) return true;

  // Connection strings: "Server=x;Password=y".
  size_t start = 0;
  for (size_t i = 0; i <= v.size(); ++i) {
    if (i < v.size() && v[i] != ';') continue;
    std::string_view piece = v.substr(start, i - start);
    size_t eq = piece.find('=');
    // An empty value hides nothing: "Password=" alone is no match, "Password=y" is.
    if (eq != std::string_view::npos && eq + 1 < piece.size() && is_secret_name(trim(piece.substr(0, eq))))
      return true;
    start = i + 1;
  }

  SecretSet scratch;
  // The redacted text is dropped; only the flag left in the scratch set matters.
  redact_urls(std::string(v), scratch);
  return scratch.found_in_url;
}

}  // namespace aruv
