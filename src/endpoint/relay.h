#pragma once
// `aruv-browser mcp`: an MCP server on stdio that forwards each request to the running
// host over loopback TCP after the token handshake.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "auth/token.h"
#include "util/io.h"

namespace aruv {

// How long a tool call waits for a host that is starting before it is answered without one.
inline constexpr std::chrono::milliseconds kHostStartWait{3000};
inline constexpr std::chrono::milliseconds kHostRetryPause{100};

struct RelayConfig {
  uint16_t port = 0;
  InstallationToken token;
  std::optional<std::string> chat;  // ARUV_BROWSER_CHAT
  std::optional<std::string> turn;  // ARUV_BROWSER_TURN
};

// One connection's relay, for a chat turn whose host owns the agent: connects, authenticates,
// binds the chat if configured, then relays until `agent_in` ends (ok) or something fails (the
// error to print).
Status relay_session(const RelayConfig& config, Reader& agent_in, Writer& agent_out);

struct HostAddress {
  uint16_t port = 0;
  InstallationToken token;
};

struct LastingRelayConfig {
  // Asked again before each new connection: a reinstall may have written a new token.
  std::function<Result<HostAddress>()> locate_host;
  std::chrono::milliseconds host_start_wait = kHostStartWait;
};

// An agent's relay outside a chat: the MCP session lasts until `agent_in` ends, whatever
// becomes of the host. Without a host, initialize, ping and tools/list are answered here and a
// tool call gets a tool error that says why; a lost connection fails the request in flight
// (never sent twice), and the next request connects again.
Status relay_lasting_session(const LastingRelayConfig& config, Reader& agent_in, Writer& agent_out);

// The whole mode over the process's stdio and environment; returns the exit code.
int run_relay();

}  // namespace aruv
