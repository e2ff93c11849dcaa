#include "endpoint/port.h"

#include "platform/env.h"

namespace aruv {

Result<uint16_t> parse_port_text(const std::string& value) {
  std::string_view digits = value;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (value.empty()) return make_error("cannot parse integer from empty string");
  // A lone "+" counts as a bad digit.
  if (digits.empty()) return make_error("invalid digit found in string");
  // Left to right, the first problem met is the one reported.
  uint32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return make_error("invalid digit found in string");
    port = port * 10 + static_cast<uint32_t>(c - '0');
    if (port > 65535) return make_error("number too large to fit in target type");
  }
  if (port == 0) return make_error("Invalid Aruv Browser port");
  return static_cast<uint16_t>(port);
}

Result<uint16_t> parse_port() {
  auto value = platform::env_var("ARUV_BROWSER_PORT");
  ARUV_TRY(value);
  if (!*value) return kDefaultPort;
  return parse_port_text(**value);
}

}  // namespace aruv
