#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>

#include "platform/win32/text.h"

namespace aruv::platform {

namespace {

struct WinsockInit {
  WinsockInit() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};

// The function-local static runs WSAStartup once, even when several threads arrive together, so
// this can be called before each socket creation.
void ensure_winsock() { static WinsockInit init; }

std::string wsa_error_text(int code) { return os_error_text(static_cast<unsigned long>(code)); }
std::string last_wsa_error_text() { return wsa_error_text(WSAGetLastError()); }

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

struct Socket::Impl {
  SOCKET s;
  explicit Impl(SOCKET sock) : s(sock) {}
  ~Impl() { if (s != INVALID_SOCKET) closesocket(s); }
};

struct Listener::Impl {
  // Atomic because stop_accepting may swap it out while another thread sits in accept.
  std::atomic<SOCKET> s;
  uint16_t port;
  Impl(SOCKET sock, uint16_t p) : s(sock), port(p) {}
  ~Impl() {
    // Whoever exchanges the value first closes the socket; after stop_accepting this sees
    // INVALID_SOCKET and does nothing.
    SOCKET owned = s.exchange(INVALID_SOCKET);
    if (owned != INVALID_SOCKET) closesocket(owned);
  }
};

Socket::Socket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
Socket::Socket(Socket&&) noexcept = default;
Socket& Socket::operator=(Socket&&) noexcept = default;
Socket::~Socket() = default;

Result<Socket> Socket::connect_loopback(uint16_t port, std::chrono::milliseconds timeout) {
  const long timeout_ms = static_cast<long>(timeout.count());
  ensure_winsock();
  // Child processes must not inherit the socket, or their copy would keep the connection open
  // after ours is closed.
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return make_error(last_wsa_error_text());
  // From here impl owns the socket, so the early returns below close it.
  auto impl = std::make_shared<Impl>(s);
  // A blocking connect would ignore the caller's timeout, so the socket is non-blocking until the
  // connection is made.
  u_long nonblocking = 1;
  ioctlsocket(s, FIONBIO, &nonblocking);
  sockaddr_in addr = loopback(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK) return make_error(wsa_error_text(err));
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    // 1500 ms splits into 1 second and 500 * 1000 = 500000 microseconds.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    int r = select(0, nullptr, &writable, &failed, &tv);
    if (r == SOCKET_ERROR) return make_error(last_wsa_error_text());
    if (r == 0) return make_error(wsa_error_text(WSAETIMEDOUT));
    // Winsock reports a failed connect through the exception set, not the writable one, and the
    // cause has to be fetched from SO_ERROR.
    if (FD_ISSET(s, &failed)) {
      int so_error = 0;
      int len = sizeof so_error;
      getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len);
      return make_error(wsa_error_text(so_error ? so_error : WSAECONNREFUSED));
    }
  }
  // Back to blocking mode: read and write_all treat WSAEWOULDBLOCK as a plain error.
  nonblocking = 0;
  ioctlsocket(s, FIONBIO, &nonblocking);
  BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return Socket(std::move(impl));
}

Result<size_t> Socket::read(char* buffer, size_t size) {
  // recv takes an int length, so one call asks for at most 1 GiB; callers must expect short reads
  // anyway. A result of 0 for a nonzero size means the peer has closed its side.
  int want = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  int n = recv(impl_->s, buffer, want, 0);
  if (n == SOCKET_ERROR) {
    int err = WSAGetLastError();
    // A shutdown or reset peer reads as the end of the stream, as on POSIX after shutdown.
    if (err == WSAESHUTDOWN) return size_t{0};
    return make_error(wsa_error_text(err));
  }
  return static_cast<size_t>(n);
}

// False whatever the size, since free send space is not measured here.
bool Socket::takes_at_once(size_t) { return false; }

Status Socket::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    int want = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<int>(bytes.size());
    int n = send(impl_->s, bytes.data(), want, 0);
    if (n == SOCKET_ERROR) return make_error(last_wsa_error_text());
    // send may accept part of the data, so the loop continues with the rest. On an error, earlier
    // parts may already have been sent.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status Socket::set_read_timeout(std::chrono::milliseconds timeout) {
  DWORD value = static_cast<DWORD>(timeout.count());
  if (setsockopt(impl_->s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof value) != 0)
    return make_error(last_wsa_error_text());
  return {};
}

Status Socket::set_write_timeout(std::chrono::milliseconds timeout) {
  DWORD value = static_cast<DWORD>(timeout.count());
  if (setsockopt(impl_->s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&value), sizeof value) != 0)
    return make_error(last_wsa_error_text());
  return {};
}

Status Socket::shutdown_both() {
  int rc = shutdown(impl_->s, SD_BOTH);
  // Saved now because CancelIoEx can replace the thread's last error.
  int err = WSAGetLastError();
  // Winsock does not end a recv already blocked on another thread at shutdown (POSIX does);
  // cancel it so the reader sees the connection end.
  CancelIoEx(reinterpret_cast<HANDLE>(impl_->s), nullptr);
  if (rc != 0) return make_error(wsa_error_text(err));
  return {};
}

bool Socket::read_ready() const {
  fd_set readable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&failed);
  FD_SET(impl_->s, &readable);
  FD_SET(impl_->s, &failed);
  timeval now{0, 0};
  // SOCKET_ERROR is nonzero too, so true means a read should not wait: it may find data, the end
  // of the stream or an error.
  return select(0, &readable, nullptr, &failed, &now) != 0;
}

uint16_t Socket::local_port() const {
  sockaddr_in addr{};
  int len = sizeof addr;
  if (getsockname(impl_->s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

uint16_t Socket::peer_port() const {
  sockaddr_in addr{};
  int len = sizeof addr;
  if (getpeername(impl_->s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

bool Socket::wait_readable(std::chrono::milliseconds limit) const {
  fd_set readable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&failed);
  FD_SET(impl_->s, &readable);
  FD_SET(impl_->s, &failed);
  const long ms = static_cast<long>(limit.count());
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  return select(0, &readable, nullptr, &failed, &tv) != 0;
}

// Both objects hold the same Impl: a shutdown or timeout set through one affects the other, and
// the socket closes when the last holder is gone.
Socket Socket::share() const { return Socket(impl_); }

Listener::Listener(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
Listener::Listener(Listener&&) noexcept = default;
Listener& Listener::operator=(Listener&&) noexcept = default;
Listener::~Listener() = default;

Result<Listener> Listener::bind_loopback(uint16_t port) {
  ensure_winsock();
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return make_error(last_wsa_error_text());
  auto impl = std::make_shared<Impl>(s, port);
  // Exclusive use: another process must not be able to bind the same port beside us.
  BOOL one = TRUE;
  if (setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one) != 0)
    return make_error(last_wsa_error_text());
  sockaddr_in addr = loopback(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return make_error(last_wsa_error_text());
  if (listen(s, 128) != 0) return make_error(last_wsa_error_text());
  int len = sizeof addr;
  // Binding port 0 lets the system choose a free port; getsockname reveals it, so port() reports
  // the real number.
  if (getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) impl->port = ntohs(addr.sin_port);
  return Listener(std::move(impl));
}

Result<Socket> Listener::accept() {
  for (;;) {
    SOCKET s = ::accept(impl_->s, nullptr, nullptr);
    if (s != INVALID_SOCKET) {
      // Accepted sockets do not come from WSASocketW with the no-inherit flag, so inheritance is
      // turned off here.
      SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
      BOOL one = TRUE;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
      return Socket(std::make_shared<Socket::Impl>(s));
    }
    int err = WSAGetLastError();
    // A client that reset before being accepted must not end the loop. If stop_accepting
    // interrupts the call with WSAEINTR, the next pass uses INVALID_SOCKET, fails, and returns an
    // error with ErrorCode::None.
    if (err == WSAECONNRESET || err == WSAEINTR) continue;
    // Running out of descriptors or buffers can pass, so these get their own code to set them
    // apart from lasting failures.
    const bool transient = err == WSAEMFILE || err == WSAENOBUFS;
    return make_error(wsa_error_text(err), transient ? ErrorCode::AcceptTransient : ErrorCode::None);
  }
}

// Winsock ends a blocked accept when its socket is closed.
void Listener::stop_accepting() {
  SOCKET owned = impl_->s.exchange(INVALID_SOCKET);
  if (owned != INVALID_SOCKET) closesocket(owned);
}

uint16_t Listener::port() const { return impl_->port; }

}  // namespace aruv::platform
