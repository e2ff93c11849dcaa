#include "util/json_numbers.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace aruv {
namespace {

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// The text with every number outside strings whose value overflows a double written as "null"
// and spaces, so the parser takes it and every other value, and every error position, stays.
// Such a number has at least five characters ("1e309"), so "null" always fits.
std::string nulls_for_huge_numbers(std::string_view text) {
  std::string out(text);
  bool in_string = false;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) continue;
    size_t end = i;
    while (end < out.size() && is_number_char(out[end])) ++end;
    const std::string token = out.substr(i, end - i);
    // strtod reads the longest number it can; the parser has the last word on the token's syntax.
    if (token.size() >= 4 && std::isinf(std::strtod(token.c_str(), nullptr))) {
      out.replace(i, token.size(), "null" + std::string(token.size() - 4, ' '));
    }
    i = end - 1;
  }
  return out;
}

}  // namespace

Result<Json> parse_json_keeping_huge_numbers(std::string_view text) {
  auto parsed = parse_json(text);
  if (parsed.ok() || parsed.error().code != ErrorCode::NumberOutOfRange) return parsed;
  return parse_json(nulls_for_huge_numbers(text));
}

}  // namespace aruv
