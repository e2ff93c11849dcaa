#pragma once
// A configuration file is not refused for one number no double can hold (1e400, or an integer of
// thousands of digits): such a number reads as null, as a TOML integer beyond 64 bits does, and
// everything else in the file is kept.
#include <string_view>

#include "util/json.h"

namespace aruv {

// parse_json, except that numbers beyond the range of a double read as null.
Result<Json> parse_json_keeping_huge_numbers(std::string_view text);

}  // namespace aruv
