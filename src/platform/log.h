#pragma once
// Diagnostics: one line on stderr each, nothing before the text.
#include <string_view>

namespace aruv {

void log_line(std::string_view text);

}  // namespace aruv
