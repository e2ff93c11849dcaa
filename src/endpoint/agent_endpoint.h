#pragma once
// The host's loopback endpoint for agent relays: one thread per connection, each
// authenticated within 5 seconds and then served as an MCP session.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "auth/token.h"
#include "bridge/browser_bridge.h"
#include "platform/socket.h"
#include "util/thread_group.h"

namespace aruv {

inline constexpr int kMaxAgentConnections = 64;
inline constexpr std::chrono::milliseconds kHandshakeTimeout{5000};
inline constexpr std::chrono::milliseconds kSocketWriteTimeout{10000};
inline constexpr std::chrono::milliseconds kAcceptRetryPause{100};

class AgentEndpoint {
 public:
  // Starts the accept loop on a thread of the endpoint's own.
  static Result<std::unique_ptr<AgentEndpoint>> start(platform::Listener listener, TokenHolder token,
                                                      std::shared_ptr<BrowserBridge> bridge);
  ~AgentEndpoint();

  // Host shutdown: stops accepting, ends every connection, and waits up to `limit` for the
  // endpoint's threads. True when all of them ended.
  bool stop(std::chrono::milliseconds limit);

 private:
  AgentEndpoint(platform::Listener listener, TokenHolder token, std::shared_ptr<BrowserBridge> bridge);
  // Accepts until the listener fails for good (logged; the listener closes) or stop, waiting
  // out failures that pass.
  void run_accept_loop();
  void serve(platform::Socket socket);

  platform::Listener listener_;
  TokenHolder token_;
  std::shared_ptr<BrowserBridge> bridge_;
  std::atomic<int> active_{0};
  std::mutex connections_lock_;
  std::map<uint64_t, platform::Socket> connections_;  // a handle on each live connection, to end it
  uint64_t next_connection_ = 0;
  ThreadGroup threads_;  // last: its threads use the members above
};

// One connection from accept to close: handshake, optional chat binding, MCP session, and a
// "disconnect" command for a session that was not bound to a chat. The watchdog that cuts a
// slow handshake runs on `threads`.
Status serve_connection(platform::Socket socket, const InstallationToken& token, BrowserBridge& bridge,
                        ThreadGroup& threads);

}  // namespace aruv
