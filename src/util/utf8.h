#pragma once
#include <string>
#include <string_view>

namespace aruv {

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
