#pragma once
// Which process listens on a loopback port, and what its environment holds: for the health
// check to name what holds the host's port, and to see PATH as Chrome gave it to the host.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace aruv::platform {

struct PortOwner {
  uint32_t pid = 0;
  std::string program;  // its program file where the system tells, else its name; may be empty
};

// The process listening on TCP port `port` of 127.0.0.1 (or of every address), where the
// system tells (Linux: /proc/net/tcp and the processes' sockets; Windows: the TCP table).
std::optional<PortOwner> loopback_listener(uint16_t port);

// One variable of another process's environment as it was started (Linux: /proc/<pid>/environ,
// readable for this user's processes); nothing where the system does not tell (Windows).
std::optional<std::string> process_env_var(uint32_t pid, std::string_view name);

}  // namespace aruv::platform
