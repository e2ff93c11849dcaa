#pragma once
// The limit rule for long texts shown to the user.
#include <cstddef>
#include <string>
#include <string_view>

namespace aruv {

// The text when it has at most `max_bytes` bytes; otherwise its longest prefix of at most
// `max_bytes` bytes ending on a character boundary, followed by "…".
std::string limit_text(std::string_view text, size_t max_bytes);

}  // namespace aruv
