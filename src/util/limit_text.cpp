/*
 * Shortens text at a UTF-8 character boundary; the three-byte ellipsis comes on top of max_bytes.
 */
#include "util/limit_text.h"

#include "util/utf8.h"

namespace aruv {

std::string limit_text(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  return std::string(text.substr(0, utf8_floor(text, max_bytes))) + "\xE2\x80\xA6";
}

}  // namespace aruv
