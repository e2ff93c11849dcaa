#pragma once
#include <cstdint>
#include <string>

#include "util/result.h"

namespace aruv {

inline constexpr uint16_t kDefaultPort = 47831;

// The agent endpoint's port from ARUV_BROWSER_PORT (default 47831).
Result<uint16_t> parse_port();
// The rule itself, for a value that is set.
Result<uint16_t> parse_port_text(const std::string& value);

}  // namespace aruv
