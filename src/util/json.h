#pragma once
// One JSON value type for the whole program. nlohmann's default object is a std::map,
// so members are written in ascending byte order of their keys.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace aruv {

using Json = nlohmann::json;

// Documents we did not write are refused beyond this nesting depth: copying and printing a
// JSON value recurse once per level, so a deep enough document would overflow the stack.
inline constexpr int kMaxJsonDepth = 512;

// Parses one JSON document; trailing whitespace is allowed. The library's message,
// which names line and column, becomes the error text; so does nesting beyond kMaxJsonDepth,
// or more than max_values values (counted from the brackets and commas, so an upper bound).
// Escapes of lone surrogates read as U+FFFD (util/json_surrogates.h).
// Valid JSON holding a number beyond the range of a double fails with ErrorCode::NumberOutOfRange.
Result<Json> parse_json(std::string_view text, size_t max_values = SIZE_MAX);

// Compact text; invalid UTF-8 in strings is written as U+FFFD instead of failing.
std::string dump_json(const Json& value);

// A JSON number holding a non-negative integer that fits 64 bits (no fraction, no sign).
bool as_u64(const Json& value, uint64_t& out);

// Member lookup that tolerates non-objects: nullptr when absent.
const Json* member(const Json& object, const char* key);
const std::string* string_member(const Json& object, const char* key);
// The same for readers of loosely shaped lines: a missing member reads as null, a missing or
// non-string one as empty text.
const Json& member_or_null(const Json& object, const char* key);
const std::string& text_member(const Json& object, const char* key);
// The string `key` members of an array's elements, joined with `separator`; elements without
// one are left out. Empty for anything but an array.
std::string joined_members(const Json& array, const char* key, char separator);
// A string equal to `text`.
bool is_text(const Json& value, std::string_view text);

}  // namespace aruv
