#pragma once
// One JSON value type for the whole program. nlohmann's default object is a std::map,
// so members are written in ascending byte order of their keys.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace aruv {

using Json = nlohmann::json;

// Parses one JSON document; trailing whitespace is allowed. The library's message,
// which names line and column, becomes the error text.
Result<Json> parse_json(std::string_view text);

// Compact text; invalid UTF-8 in strings is written as U+FFFD instead of failing.
std::string dump_json(const Json& value);

// A JSON number holding a non-negative integer that fits 64 bits (no fraction, no sign).
bool as_u64(const Json& value, uint64_t& out);

// Member lookup that tolerates non-objects: nullptr when absent.
const Json* member(const Json& object, const char* key);
const std::string* string_member(const Json& object, const char* key);

}  // namespace aruv
