#pragma once
// Compact JSON text written straight from a value, byte for byte what dump_json gives, at
// close to the speed of copying: the common strings (valid UTF-8, few escapes) are copied in
// runs. Floats, invalid UTF-8 and other rare values are written by the library, one value at
// a time, so they too come out exactly as dump_json writes them.
#include <string>
#include <string_view>

#include "util/json.h"

namespace aruv {

// Appends dump_json(value) to out.
void append_compact_json(std::string& out, const Json& value);

// Appends dump_json(Json(text)): the quoted, escaped string.
void append_json_string(std::string& out, std::string_view text);

}  // namespace aruv
