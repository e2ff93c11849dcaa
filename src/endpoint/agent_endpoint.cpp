#include "endpoint/agent_endpoint.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "auth/handshake.h"
#include "endpoint/connection_session.h"
#include "endpoint/mcp_session.h"
#include "platform/memory.h"
#include "platform/thread.h"
#include "util/log.h"

namespace aruv {
namespace {

// Cuts a connection whose handshake has not finished in time, so a silent peer cannot hold
// a connection slot.
class HandshakeWatchdog {
 public:
  explicit HandshakeWatchdog(platform::Socket handle)
      : thread_([this, handle = std::move(handle)]() mutable {
          std::unique_lock<std::mutex> guard(lock_);
          if (!cv_.wait_for(guard, std::chrono::milliseconds(HANDSHAKE_TIMEOUT_MS), [&] { return done_; })) {
            (void)handle.shutdown_both();
          }
        }) {}
  ~HandshakeWatchdog() {
    signal();
    thread_.join();
  }
  void signal() {
    std::lock_guard<std::mutex> guard(lock_);
    done_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;  // last: started once the members it uses exist
};

}  // namespace

Status serve_connection(platform::Socket socket, const InstallationToken& token, BrowserBridge& bridge) {
  if (auto s = socket.set_read_timeout(HANDSHAKE_TIMEOUT_MS); !s) return s;
  if (auto s = socket.set_write_timeout(SOCKET_WRITE_TIMEOUT_MS); !s) return s;
  platform::Socket read_handle = socket.share();
  BufferedReader in(read_handle);
  {
    HandshakeWatchdog watchdog(socket.share());
    Status authenticated = authenticate_host_side(in, socket, token);
    watchdog.signal();
    if (!authenticated) return authenticated;
  }
  // An idle agent may wait as long as it likes between requests.
  if (auto s = socket.set_read_timeout(0); !s) return s;

  auto session_id = random_hex();
  if (!session_id) return std::move(session_id).take_error();
  ConnectionSession session{std::move(session_id).value()};
  Status result = run_mcp_session(in, socket, session, bridge);
  if (!session.chat_bound && !session.binding_refused) {
    // Tells the extension this session's tabs are no longer driven.
    (void)bridge.call(session.session, std::nullopt, "disconnect", Json::object());
  }
  return result;
}

void run_accept_loop(platform::Listener listener, TokenHolder token, std::shared_ptr<BrowserBridge> bridge) {
  auto active = std::make_shared<std::atomic<int>>(0);
  bool failing = false;
  for (;;) {
    auto accepted = listener.accept();
    if (!accepted) {
      const Error& error = accepted.error();
      if (error.code != platform::kAcceptTransient) {
        log_line("Agent endpoint stopped: " + error.message);
        return;  // the listener closes with this frame
      }
      // Out of descriptors or buffers: connections that end free them, so wait and go on.
      // One line per spell of failures, not one per attempt.
      if (!failing) log_line("Cannot accept agent connections for now: " + error.message);
      failing = true;
      std::this_thread::sleep_for(kAcceptRetryPause);
      continue;
    }
    failing = false;
    if (active->load() >= MAX_AGENT_CONNECTIONS) continue;  // the socket closes here, nothing sent
    active->fetch_add(1);
    auto socket = std::make_shared<platform::Socket>(std::move(accepted).value());
    Status started = platform::start_detached_thread([socket, token, bridge, active] {
      Status served = serve_connection(std::move(*socket), *token, *bridge);
      if (!served) log_line("Local client disconnected: " + served.error().message);
      // The connection's buffers are freed by now, and a large line may have made them big;
      // connections are few and long-lived, so the heap walk costs little.
      platform::release_free_memory();
      active->fetch_sub(1);
    });
    // No thread to spare: the connection is dropped like an over-limit one.
    if (!started) active->fetch_sub(1);
  }
}

void start_agent_endpoint(platform::Listener listener, TokenHolder token, std::shared_ptr<BrowserBridge> bridge) {
  auto owned = std::make_shared<platform::Listener>(std::move(listener));
  (void)platform::start_detached_thread([owned, token, bridge] { run_accept_loop(std::move(*owned), token, bridge); });
}

}  // namespace aruv
