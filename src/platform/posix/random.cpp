/*
 * Fills a buffer from getrandom, looping because a call may be interrupted by a signal or deliver
 * fewer bytes than asked.
 */
#include "platform/random.h"

#include <cerrno>
#include <sys/random.h>

#include "platform/posix/os_error.h"

namespace aruv::platform {

Status fill_random(unsigned char* buffer, size_t size) {
  while (size > 0) {
    ssize_t n = getrandom(buffer, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(last_os_error_text());
    }
    buffer += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace aruv::platform
