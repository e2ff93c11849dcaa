#pragma once
// Reading and writing a descriptor, retried on EINTR; shared by stdio and child pipes.
#include <string_view>

#include "util/result.h"

namespace aruv::platform {

// Bytes read (0 at end of input), or the OS error text.
Result<size_t> read_fd(int fd, char* buffer, size_t size);
// Writes every byte, or the OS error text.
Status write_all_fd(int fd, std::string_view bytes);
// Whether a write of `bytes` would not block: at most PIPE_BUF bytes, which a pipe or socket
// that polls writable takes whole.
bool fd_takes_at_once(int fd, size_t bytes);

}  // namespace aruv::platform
