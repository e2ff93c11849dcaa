/*
 * TCP over IPv4 loopback: a Socket connects out or comes from Listener::accept(), and both kinds
 * end up blocking, with timeouts set per direction. Each handle holds a shared Impl that owns the
 * descriptor, which closes when the last handle goes. Failures come back as error results with the
 * system's text, while calls interrupted by a signal are retried.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/posix/fd_io.h"
#include "platform/posix/os_error.h"
#include "platform/posix/unique_fd.h"

namespace aruv::platform {

struct Socket::Impl {
  UniqueFd fd;
  explicit Impl(int f) : fd(f) {}
};

struct Listener::Impl {
  UniqueFd fd;
  uint16_t port;
  Impl(int f, uint16_t p) : fd(f), port(p) {}
};

namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// 1500 ms becomes 1 s and 500000 µs. Zero means no timeout to the kernel, so calls then block
// without limit.
Status set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  if (setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return make_error(last_os_error_text());
  return {};
}

}  // namespace

Socket::Socket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
Socket::Socket(Socket&&) noexcept = default;
Socket& Socket::operator=(Socket&&) noexcept = default;
Socket::~Socket() = default;

// The socket starts out non-blocking so that the wait for the connection can be bounded by poll().
Result<Socket> Socket::connect_loopback(uint16_t port, std::chrono::milliseconds timeout) {
  const int timeout_ms = static_cast<int>(timeout.count());
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return make_error(last_os_error_text());
  // Owns the descriptor from here on, so every early return below closes it.
  auto impl = std::make_shared<Impl>(fd);
  sockaddr_in addr = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return make_error(last_os_error_text());
    pollfd p{fd, POLLOUT, 0};
    int r;
    do { r = ::poll(&p, 1, timeout_ms); } while (r < 0 && errno == EINTR);
    if (r < 0) return make_error(last_os_error_text());
    if (r == 0) return make_error(os_error_text(ETIMEDOUT));
    // Writable only means the attempt is over; SO_ERROR tells whether it succeeded, for example 0
    // or ECONNREFUSED.
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return make_error(os_error_text(err));
  }
  // Back to blocking, since read() and write_all() wait in the kernel and would otherwise fail
  // with EAGAIN.
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  int one = 1;
  // Sends small writes at once instead of holding them back to be merged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return Socket(std::move(impl));
}

// Returns what one recv() gives, which may be less than `size`; 0 for a non-empty buffer means the
// peer has finished sending. An expired read timeout comes back as an error.
Result<size_t> Socket::read(char* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::recv(impl_->fd.get(), buffer, size, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return make_error(last_os_error_text());
  }
}

bool Socket::takes_at_once(size_t bytes) { return fd_takes_at_once(impl_->fd.get(), bytes); }

// send() may take only part of the bytes, so the loop goes on with the remainder. After an error,
// some of them may already have been sent.
Status Socket::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE; this way it is an EPIPE error.
    ssize_t n = ::send(impl_->fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(last_os_error_text());
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status Socket::set_read_timeout(std::chrono::milliseconds timeout) { return set_timeout(impl_->fd.get(), SO_RCVTIMEO, timeout); }
Status Socket::set_write_timeout(std::chrono::milliseconds timeout) { return set_timeout(impl_->fd.get(), SO_SNDTIMEO, timeout); }

// Acts on the connection itself, so it also ends it for handles made by share() and wakes a thread
// blocked in read().
Status Socket::shutdown_both() {
  if (::shutdown(impl_->fd.get(), SHUT_RDWR) != 0) return make_error(last_os_error_text());
  return {};
}

// Does not wait. End of stream and socket errors count as ready too, as a read would return at
// once.
bool Socket::read_ready() const {
  pollfd p{impl_->fd.get(), POLLIN, 0};
  int r;
  do { r = ::poll(&p, 1, 0); } while (r < 0 && errno == EINTR);
  return r != 0;
}

bool Socket::wait_readable(std::chrono::milliseconds limit) const {
  pollfd p{impl_->fd.get(), POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Worked out anew after each interruption, so signals do not stretch the limit. Clamped at 0
    // because poll() takes a negative timeout as endless.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (r >= 0) return r != 0;
    if (errno != EINTR) return true;  // the read that follows reports the error
  }
}

// The new handle uses the same descriptor, so timeouts set through one apply to both.
Socket Socket::share() const { return Socket(impl_); }

// 0 when the port cannot be read; peer_port() does the same, for instance once the peer is no
// longer connected.
uint16_t Socket::local_port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(impl_->fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

uint16_t Socket::peer_port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(impl_->fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

Listener::Listener(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
Listener::Listener(Listener&&) noexcept = default;
Listener& Listener::operator=(Listener&&) noexcept = default;
Listener::~Listener() = default;

Result<Listener> Listener::bind_loopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return make_error(last_os_error_text());
  auto impl = std::make_shared<Impl>(fd, port);
  // Connections of a host that just exited linger in TIME_WAIT on this port; SO_REUSEADDR lets a
  // restarted host bind past them. On Linux it never lets two listeners share the port, so a
  // second live host still fails to bind.
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return make_error(last_os_error_text());
  sockaddr_in addr = loopback(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return make_error(last_os_error_text());
  if (::listen(fd, 128) != 0) return make_error(last_os_error_text());
  socklen_t len = sizeof addr;
  // With port 0 the kernel picks a free one, so the real number is read back for port() to report.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) impl->port = ntohs(addr.sin_port);
  return Listener(std::move(impl));
}

// Blocks until a connection arrives or the listener fails, as it does after stop_accepting().
Result<Socket> Listener::accept() {
  for (;;) {
    int fd = ::accept4(impl_->fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      int one = 1;
      // Set on each accepted socket to match connect_loopback().
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return Socket(std::make_shared<Socket::Impl>(fd));
    }
    // Transient per-connection failures must not end the accept loop.
    const int err = errno;
    if (err == EINTR || err == ECONNABORTED || err == EPROTO) continue;
    // Descriptors or memory have run out, which may pass. Retrying here at once would spin, so the
    // error code lets the caller tell this from a lasting failure.
    const bool transient = err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
    return make_error(os_error_text(err), transient ? ErrorCode::AcceptTransient : ErrorCode::None);
  }
}

// Linux wakes a blocked accept when the listening socket is shut down; the descriptor stays
// open until the last handle goes, so no other thread can meet a reused descriptor number.
void Listener::stop_accepting() { (void)::shutdown(impl_->fd.get(), SHUT_RDWR); }

uint16_t Listener::port() const { return impl_->port; }

}  // namespace aruv::platform
