#include "endpoint/agent_endpoint.h"

#include <condition_variable>
#include <mutex>

#include "auth/handshake.h"
#include "endpoint/connection_session.h"
#include "endpoint/mcp_session.h"
#include "platform/memory.h"
#include "platform/log.h"

namespace aruv {
namespace {

// Cuts a connection whose handshake has not finished in time, so a silent or slow peer cannot
// hold a connection slot. Its thread belongs to the endpoint's group; it ends at the signal,
// at the deadline, or when the host stops.
class HandshakeWatchdog {
 public:
  HandshakeWatchdog(const platform::Socket& socket, ThreadGroup& threads) : state_(std::make_shared<State>()) {
    auto handle = std::make_shared<platform::Socket>(socket.share());
    Status started = threads.start([state = state_, handle] {
      std::unique_lock<std::mutex> guard(state->lock);
      if (!state->cv.wait_for(guard, kHandshakeTimeout, [&] { return state->done; })) {
        ignore_error(handle->shutdown_both(), "the connection is being dropped");
      }
    });
    // No watchdog, no handshake: a peer must not get unlimited time.
    if (!started) ignore_error(socket.share().shutdown_both(), "the connection is being dropped");
  }
  ~HandshakeWatchdog() { signal(); }
  void signal() {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->done = true;
    state_->cv.notify_all();
  }

 private:
  // Shared with the thread, which may outlive this object by a moment.
  struct State {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace
Status serve_connection(platform::Socket socket, const InstallationToken& token, BrowserBridge& bridge,
                        ThreadGroup& threads, const std::function<bool()>& admit) {
  ARUV_TRY(socket.set_read_timeout(kHandshakeTimeout));
  ARUV_TRY(socket.set_write_timeout(kSocketWriteTimeout));
  platform::Socket read_handle = socket.share();
  BufferedReader in(read_handle);
  {
    HandshakeWatchdog watchdog(socket, threads);
    Status authenticated = authenticate_host_side(in, socket, token, host_view(socket));
    watchdog.signal();
    ARUV_TRY(authenticated);
  }
  if (admit && !admit()) return make_error("Too many agent connections (" + std::to_string(kMaxAgentConnections) + ")");
  // An idle agent may wait as long as it likes between requests.
  ARUV_TRY(socket.set_read_timeout(std::chrono::milliseconds::zero()));

  auto session_id = random_hex();
  ARUV_TRY(session_id);
  ConnectionSession session{std::move(session_id).value()};
  Status result = run_mcp_session(in, socket, session, bridge, [&socket] {
    ignore_error(socket.shutdown_both(), "the session has ended either way");
  });
  if (!session.chat_bound && !session.binding_refused) {
    // Tells the extension this session's tabs are no longer driven.
    ignore_error(bridge.call(session.session, std::nullopt, "disconnect", Json::object()), "the session is gone either way");
  }
  return result;
}

AgentEndpoint::AgentEndpoint(platform::Listener listener, TokenHolder token, std::shared_ptr<BrowserBridge> bridge)
    : listener_(std::move(listener)), token_(std::move(token)), bridge_(std::move(bridge)) {}

Result<std::unique_ptr<AgentEndpoint>> AgentEndpoint::start(platform::Listener listener, TokenHolder token,
                                                            std::shared_ptr<BrowserBridge> bridge) {
  std::unique_ptr<AgentEndpoint> endpoint(new AgentEndpoint(std::move(listener), std::move(token), std::move(bridge)));
  AgentEndpoint* self = endpoint.get();
  ARUV_TRY(endpoint->threads_.start([self] { self->run_accept_loop(); }), "Cannot start the agent endpoint");
  return endpoint;
}

AgentEndpoint::~AgentEndpoint() { stop(std::chrono::milliseconds(0)); }

void AgentEndpoint::run_accept_loop() {
  bool failing = false;
  for (;;) {
    auto accepted = listener_.accept();
    if (threads_.stop_signal().stop_requested()) return;
    if (!accepted) {
      const Error& error = accepted.error();
      if (error.code != ErrorCode::AcceptTransient) {
        log_line("Agent endpoint stopped: " + error.message);
        listener_.stop_accepting();
        return;
      }
      // Out of descriptors or buffers: connections that end free them, so wait and go on.
      // One line per spell of failures, not one per attempt.
      if (!failing) log_line("Cannot accept agent connections for now: " + error.message);
      failing = true;
      if (threads_.stop_signal().wait_for(kAcceptRetryPause)) return;
      continue;
    }
    failing = false;
    // Meanwhile later connections wait in the accept queue, in the order they came.
    if (!wait_for_handshake_room()) return;
    auto socket = std::make_shared<platform::Socket>(std::move(accepted).value());
    uint64_t key;
    {
      std::lock_guard<std::mutex> guard(connections_lock_);
      key = next_connection_++;
      connections_.emplace(key, socket->share());
    }
    {
      std::lock_guard<std::mutex> guard(pending_lock_);
      pending_.emplace(key, Pending{socket->share(), std::chrono::steady_clock::now()});
    }
    // No thread to spare: the connection is dropped, nothing sent.
    if (!threads_.start([this, key, socket] { serve(key, std::move(*socket)); })) {
      end_handshake(key);
      std::lock_guard<std::mutex> guard(connections_lock_);
      connections_.erase(key);
    }
  }
}

bool AgentEndpoint::wait_for_handshake_room() {
  std::unique_lock<std::mutex> guard(pending_lock_);
  for (;;) {
    if (threads_.stop_signal().stop_requested()) return false;
    if (pending_.size() - cut_ < kMaxPendingHandshakes) return true;
    Pending* oldest = nullptr;
    for (auto& [key, pending] : pending_) {
      if (!pending.cut && (!oldest || pending.since < oldest->since)) oldest = &pending;
    }
    const auto now = std::chrono::steady_clock::now();
    if (oldest && now - oldest->since >= kHandshakeGrace) {
      // Its handshake has had far longer than an agent's takes: the newcomer gets its place.
      ignore_error(oldest->socket.shutdown_both(), "the connection is being dropped");
      oldest->cut = true;
      ++cut_;
      continue;
    }
    pending_changed_.wait_until(guard, oldest ? oldest->since + kHandshakeGrace : now + kHandshakeGrace);
  }
}

void AgentEndpoint::end_handshake(uint64_t key) {
  {
    std::lock_guard<std::mutex> guard(pending_lock_);
    auto found = pending_.find(key);
    if (found == pending_.end()) return;
    if (found->second.cut) --cut_;
    pending_.erase(found);
  }
  pending_changed_.notify_all();
}

void AgentEndpoint::serve(uint64_t key, platform::Socket socket) {
  // Stop may have cut the others just before this one was registered.
  if (threads_.stop_signal().stop_requested()) ignore_error(socket.shutdown_both(), "the connection is being dropped");
  bool admitted = false;
  auto admit = [&] {
    end_handshake(key);
    if (active_.fetch_add(1) >= kMaxAgentConnections) {
      active_.fetch_sub(1);
      return false;
    }
    admitted = true;
    return true;
  };
  Status served = serve_connection(std::move(socket), *token_, *bridge_, threads_, admit);
  end_handshake(key);
  {
    std::lock_guard<std::mutex> guard(connections_lock_);
    connections_.erase(key);
  }
  // The connection's buffers are freed by now, and a large line may have made them big;
  // connections are few and long-lived, so the heap walk costs little.
  if (admitted) {
    platform::release_free_memory();
    active_.fetch_sub(1);
  }
  // Last: nothing of the connection's is held while the line is written.
  if (!served) log_line("Local client disconnected: " + served.error().message);
}

bool AgentEndpoint::stop(std::chrono::milliseconds limit) {
  threads_.request_stop();
  listener_.stop_accepting();
  {
    std::lock_guard<std::mutex> guard(pending_lock_);
    pending_changed_.notify_all();
  }
  {
    std::lock_guard<std::mutex> guard(connections_lock_);
    for (auto& [key, socket] : connections_) ignore_error(socket.shutdown_both(), "the connection is being dropped");
  }
  return threads_.join_all(limit);
}

}  // namespace aruv
