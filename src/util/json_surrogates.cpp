#include "util/json_surrogates.h"

#include <cstring>

#include "util/text.h"

namespace aruv {
namespace {

// The code unit of a \uXXXX escape starting at `at` (the backslash), or -1.
int escaped_unit(std::string_view text, size_t at) {
  if (text.size() - at < 6 || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_digit_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> mend_lone_surrogates(std::string_view text) {
  // In valid JSON a backslash only ever starts an escape inside a string, so escapes can be
  // found without following strings; in invalid JSON the parser reports the fault either way.
  std::optional<std::string> mended;
  size_t at = 0;
  while (at < text.size()) {
    const void* found = std::memchr(text.data() + at, '\\', text.size() - at);
    if (!found) break;
    at = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    const int unit = escaped_unit(text, at);
    if (unit < 0) {
      at += 2;  // \" \\ \n ... (or a broken escape the parser will name)
      continue;
    }
    if (is_high(unit) && is_low(escaped_unit(text, at + 6))) {
      at += 12;
      continue;
    }
    if (is_high(unit) || is_low(unit)) {
      if (!mended) mended.emplace(text);
      mended->replace(at + 2, 4, "fffd");
    }
    at += 6;
  }
  return mended;
}

}  // namespace aruv
