#pragma once
// Nesting depth of JSON text we did not write. Copying and printing a JSON value recurse once
// per level, so such text is refused beyond a fixed depth before it is parsed.
#include <cstddef>
#include <string_view>

namespace aruv {

inline constexpr size_t kMaxJsonDepth = 512;

// Whether no array or object in the text lies more than `max_depth` levels deep (a bare
// value is depth 0, "[]" depth 1). Brackets inside strings do not count; the text need not be
// valid JSON.
bool json_depth_within(std::string_view text, size_t max_depth = kMaxJsonDepth);

}  // namespace aruv
