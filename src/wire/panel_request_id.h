#pragma once
// The request ids the extension's panel requests carry, echoed in their replies.
#include <cstddef>

namespace aruv {

// Longer ids are refused: a reply must never grow by what the request chose to send.
inline constexpr size_t kMaxRequestIdBytes = 64;

}  // namespace aruv
