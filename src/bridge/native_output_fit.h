#pragma once
// Messages of ours that carry text from elsewhere, cut so that they fit one native message.
#include <cstddef>

#include "util/json.h"
#include "wire/native_frame.h"

namespace aruv {

// Strings this short are never cut: names, types and ids keep their meaning.
inline constexpr size_t kUncutStringBytes = 64;

// Cuts the longest strings of `value` (each as by limit_text, at a character boundary and
// followed by "…") until its compact text has at most `limit` bytes. False when that is not
// enough: what is left is in keys, short strings and other values.
bool cut_to_fit(Json& value, size_t limit = kMaxOutboundFrame);

}  // namespace aruv
