#pragma once
// Values of Codex's "-c key=value" overrides, which Codex reads as TOML. JSON's escaping is close
// but not enough: TOML also forbids a raw DEL in a basic string, and has no null and no "key":
// members, so a value written as JSON would reach Codex as something else, or not at all.
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace aruv {

// A TOML basic string holding exactly `text` (invalid UTF-8 becomes U+FFFD, as in our JSON).
std::string toml_string(std::string_view text);
// Strings, booleans, numbers, arrays and tables (inline, keys quoted); nulls, which TOML cannot
// hold, are left out of arrays and tables, and a null alone is written as "".
std::string toml_value(const Json& value);
std::string toml_string_list(const std::vector<std::string>& texts);

}  // namespace aruv
