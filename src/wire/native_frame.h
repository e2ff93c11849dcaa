#pragma once
// Chrome native messaging: a 4-byte little-endian length, then the JSON text.
#include <cstdint>
#include <string>

#include "util/io.h"
#include "util/json.h"

namespace aruv {

inline constexpr uint32_t kMaxInboundFrame = 8 * 1024 * 1024;
inline constexpr size_t kMaxOutboundFrame = 1024 * 1024;

// The frame's JSON text replaces body's content; false when the input ended cleanly between
// frames. Reusing one body for every frame keeps large frames from each
// costing a fresh allocation and its page faults.
Result<bool> read_frame_text(BufferedReader& in, std::string& body);

// Length prefix plus compact JSON; refuses texts over kMaxOutboundFrame.
Result<std::string> encode_frame(const Json& value);

}  // namespace aruv
