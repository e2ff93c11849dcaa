#pragma once
// What the relay and the health check tell the user when the endpoint's port is held by a
// program that does not answer as an Aruv Browser host.
#include <string>

namespace aruv {

// `detail` says what the program did instead ("it did not answer the handshake within 5 s").
inline std::string stranger_on_port_text(const std::string& address, const std::string& detail) {
  return "Something that is not an Aruv Browser host holds " + address + " (" + detail + ").";
}

inline constexpr const char* kStrangerOnPortFix =
    "Stop that program, or set ARUV_BROWSER_PORT to a free port for Chrome and the agents.";

}  // namespace aruv
