#pragma once
// Texts shown in the library: control and invisible characters escaped, byte limits with "…".
#include <string>
#include <string_view>

namespace aruv {

// Tab, line feed and carriage return as \t, \n, \r; other C0/C1 controls and the invisible
// U+200B-U+200F, U+2028-U+202E, U+2060-U+206F and U+FEFF as \u{hex}.
std::string escape_display(std::string_view text);

// At most max_bytes: cut at the last character boundary at or before it, then "…" appended.
std::string cut_display(std::string text, size_t max_bytes);

}  // namespace aruv
