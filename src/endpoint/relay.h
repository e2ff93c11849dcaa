#pragma once
// `aruv-browser mcp`: an MCP server on stdio that forwards each request to the running
// host over loopback TCP after the token handshake.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "auth/token.h"
#include "util/io.h"

namespace aruv {

inline constexpr std::chrono::milliseconds kRelayConnectTimeout{5000};
inline constexpr std::chrono::milliseconds kRelayHandshakeReadTimeout{5000};
inline constexpr std::chrono::milliseconds kRelayResponseTimeout{55000};
inline constexpr std::chrono::milliseconds kRelayWriteTimeout{10000};

struct RelayConfig {
  uint16_t port = 0;
  InstallationToken token;
  std::optional<std::string> chat;  // ARUV_BROWSER_CHAT
  std::optional<std::string> turn;  // ARUV_BROWSER_TURN
};

// Connects, authenticates, binds the chat if configured, then relays until `agent_in` ends
// (ok) or something fails (the error to print).
Status relay_session(const RelayConfig& config, Reader& agent_in, Writer& agent_out);

// The whole mode over the process's stdio and environment; returns the exit code.
int run_relay();

}  // namespace aruv
