#pragma once
// Reading and writing a descriptor, retried on EINTR; shared by stdio and child pipes.
#include <limits>
#include <string>
#include <string_view>

#include "util/result.h"

namespace aruv::platform {

// Bytes read (0 at end of input), or the OS error text.
Result<size_t> read_fd(int fd, char* buffer, size_t size);
// Everything up to the end, but no more than `max_bytes` + 1 bytes (so a caller can tell a file
// over its limit), or the OS error text.
Result<std::string> read_fd_to_end(int fd, size_t max_bytes = std::numeric_limits<size_t>::max() - 1);
// Writes every byte, or the OS error text.
Status write_all_fd(int fd, std::string_view bytes);
// Whether a write of `bytes` would not block: at most PIPE_BUF bytes, which a pipe or socket
// that polls writable takes whole.
bool fd_takes_at_once(int fd, size_t bytes);

}  // namespace aruv::platform
