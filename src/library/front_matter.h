#pragma once
// The "description:" of a skill file's front matter (the YAML-like block between "---" lines).
#include <string>
#include <string_view>

namespace aruv {

inline constexpr size_t kMaxDescriptionChars = 300;

// Empty when the text has no front matter or no description in it. At most 300 characters.
std::string skill_description(std::string_view text);

// A command file's fallback: its first line that is neither blank nor "---", without leading "#".
std::string first_text_line(std::string_view text);

// The first `count` characters of UTF-8 text.
std::string first_chars(std::string_view text, size_t count);

}  // namespace aruv
