/*
 * Describes how a process ended as text: a signal number or an exit code.
 */
#include <cstdio>

#include "platform/process.h"

namespace aruv::platform {

std::string exit_status_text(const ExitStatus& status) {
  if (status.kind == ExitStatus::Kind::Signaled) return "signal: " + std::to_string(status.code);
  // Codes with the top bit set print in hex, 0xc0000005 rather than 3221225477.
  if (status.code & 0x80000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(status.code));
    return std::string("exit code: ") + hex;
  }
  return "exit code: " + std::to_string(status.code);
}

}  // namespace aruv::platform
