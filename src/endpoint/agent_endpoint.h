#pragma once
// The host's loopback endpoint for agent relays: one thread per connection, each
// authenticated within 5 seconds and then served as an MCP session. Only authenticated agents
// count against the 64 agent slots; connections still in their handshake have a few places of
// their own, so that a local flood of connections that never authenticate cannot keep agents out.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "auth/token.h"
#include "bridge/browser_bridge.h"
#include "platform/socket.h"
#include "util/thread_group.h"

namespace aruv {

inline constexpr int kMaxAgentConnections = 64;
// Handshakes at once. When they are all taken, the next connection waits in the system's accept
// queue, in order, until one ends or the oldest has had kHandshakeGrace (an agent's relay needs a
// few milliseconds) and is cut for it.
inline constexpr size_t kMaxPendingHandshakes = 16;
inline constexpr std::chrono::milliseconds kHandshakeGrace{250};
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
  // Until a handshake may start, or stop (false).
  bool wait_for_handshake_room();
  void serve(uint64_t key, platform::Socket socket);
  void end_handshake(uint64_t key);

  platform::Listener listener_;
  TokenHolder token_;
  std::shared_ptr<BrowserBridge> bridge_;
  std::atomic<int> active_{0};  // authenticated agents
  std::mutex connections_lock_;
  std::map<uint64_t, platform::Socket> connections_;  // a handle on each live connection, to end it
  uint64_t next_connection_ = 0;
  struct Pending {
    platform::Socket socket;
    std::chrono::steady_clock::time_point since;
    bool cut = false;  // cut for a newcomer, ending
  };
  std::mutex pending_lock_;
  std::condition_variable pending_changed_;
  std::map<uint64_t, Pending> pending_;  // connections in their handshake
  size_t cut_ = 0;
  ThreadGroup threads_;  // last: its threads use the members above
};

// One connection from accept to close: handshake, optional chat binding, MCP session, and a
// "disconnect" command for a session that was not bound to a chat. The watchdog that cuts a
// slow handshake runs on `threads`. `admit`, when given, is asked once the peer has proved the
// token; false ends the connection there (no agent slot is free).
Status serve_connection(platform::Socket socket, const InstallationToken& token, BrowserBridge& bridge,
                        ThreadGroup& threads, const std::function<bool()>& admit = {});

}  // namespace aruv
