#include "platform/posix/fd_io.h"

#include <cerrno>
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

}  // namespace aruv::platform
