#pragma once
// Lower case by the system's Unicode rules, for names that Windows compares without case.
#include <string>
#include <string_view>

namespace aruv::platform {

// Each character lower-cased without regard to any language: on Windows by LCMapStringEx
// (LCMAP_LOWERCASE, the invariant locale), elsewhere by the C library's Unicode tables. Invalid
// UTF-8 becomes U+FFFD first.
std::string unicode_lowercase(std::string_view utf8);

}  // namespace aruv::platform
