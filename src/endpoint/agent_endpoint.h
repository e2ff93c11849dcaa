#pragma once
// The host's loopback endpoint for agent relays: one thread per connection, each
// authenticated within 5 seconds and then served as an MCP session.
#include <atomic>
#include <chrono>
#include <memory>

#include "auth/token.h"
#include "bridge/browser_bridge.h"
#include "platform/socket.h"

namespace aruv {

inline constexpr int MAX_AGENT_CONNECTIONS = 64;
inline constexpr int HANDSHAKE_TIMEOUT_MS = 5000;
inline constexpr int SOCKET_WRITE_TIMEOUT_MS = 10000;
inline constexpr std::chrono::milliseconds kAcceptRetryPause{100};

// Accepts until the listener fails for good (logged; the listener closes), waiting out
// failures that pass. Runs on its own thread.
void run_accept_loop(platform::Listener listener, TokenHolder token, std::shared_ptr<BrowserBridge> bridge);

// Starts run_accept_loop on a detached thread; process exit ends it.
void start_agent_endpoint(platform::Listener listener, TokenHolder token, std::shared_ptr<BrowserBridge> bridge);

// One connection from accept to close: handshake, optional chat binding, MCP session, and a
// "disconnect" command for a session that was not bound to a chat.
Status serve_connection(platform::Socket socket, const InstallationToken& token, BrowserBridge& bridge);

}  // namespace aruv
