#pragma once
// Loopback TCP on 127.0.0.1: a listener and connected streams with time-outs.
#include <chrono>
#include <cstdint>
#include <memory>

#include "util/io.h"
#include "util/result.h"

namespace aruv::platform {

class Socket : public Reader, public Writer {
 public:
  struct Impl;
  explicit Socket(std::shared_ptr<Impl> impl);
  Socket(Socket&&) noexcept;
  Socket& operator=(Socket&&) noexcept;
  ~Socket() override;

  // Connects to 127.0.0.1:port, giving up after `timeout`.
  static Result<Socket> connect_loopback(uint16_t port, std::chrono::milliseconds timeout);

  Result<size_t> read(char* buffer, size_t size) override;
  Status write_all(std::string_view bytes) override;
  // Small writes to a connection with room in its send buffer (POSIX; Windows cannot tell).
  bool takes_at_once(size_t bytes) override;

  // Zero means wait forever.
  Status set_read_timeout(std::chrono::milliseconds timeout);
  Status set_write_timeout(std::chrono::milliseconds timeout);
  // Ends both directions; pending reads on any handle of the socket return.
  Status shutdown_both();
  // True when a read would return at once (data, the end of the stream or an error): on an
  // idle connection whose peer only answers, it means the peer has gone.
  bool read_ready() const;
  // Waits up to `limit` for read_ready; false when the time passed first.
  bool wait_readable(std::chrono::milliseconds limit) const;
  // Another handle on the same connection (for a reader thread or a watchdog); the
  // connection closes when the last handle goes. Time-outs are per connection.
  Socket share() const;
  // The connection's ports on this end and the other (0 when the system cannot say).
  uint16_t local_port() const;
  uint16_t peer_port() const;

 private:
  std::shared_ptr<Impl> impl_;
};

class Listener {
 public:
  struct Impl;
  explicit Listener(std::shared_ptr<Impl> impl);
  Listener(Listener&&) noexcept;
  Listener& operator=(Listener&&) noexcept;
  ~Listener();

  // Binds 127.0.0.1:port (0 picks a free port) and listens.
  static Result<Listener> bind_loopback(uint16_t port);
  // A failure that may pass (out of descriptors, buffers or memory) carries ErrorCode::AcceptTransient
  // as its code; any other means the listener is gone.
  Result<Socket> accept();
  // From another thread: a blocked accept returns an error, and so does every later one.
  void stop_accepting();
  uint16_t port() const;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace aruv::platform
