/*
 * Wraps read, write and poll so that callers see neither EINTR nor short writes. Failures carry
 * the system's error text.
 */
#include "platform/posix/fd_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

#include "platform/posix/os_error.h"

namespace aruv::platform {

Result<size_t> read_fd(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return make_error(last_os_error_text());
  }
}

Result<std::string> read_fd_to_end(int fd, size_t max_bytes) {
  std::string data;
  char buffer[65536];
  while (data.size() <= max_bytes) {
    // Asks for at most one byte past the limit: with `max_bytes` 10 the data stops at 11.
    // `max_bytes` must stay below the largest size_t, or the sum wraps to 0.
    const size_t want = std::min(sizeof buffer, max_bytes + 1 - data.size());
    auto n = read_fd(fd, buffer, want);
    ARUV_TRY(n);
    if (*n == 0) break;
    data.append(buffer, *n);
  }
  return data;
}

Status write_all_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(last_os_error_text());
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

bool fd_takes_at_once(int fd, size_t bytes) {
  if (bytes > PIPE_BUF) return false;
  pollfd entry{fd, POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  // A pipe whose reader is gone can poll writable together with POLLERR, though a write would
  // fail, so POLLOUT must come alone.
  return ready == 1 && (entry.revents & (POLLOUT | POLLERR | POLLHUP)) == POLLOUT;
}

}  // namespace aruv::platform
