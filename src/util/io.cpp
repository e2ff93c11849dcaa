/*
 * Serves small reads from a block of bytes fetched ahead. The unread bytes run from begin_ up to
 * end_; fill() replaces the block and is called only once that range is empty. read() and
 * read_line() take from its front, and read_exact() repeats read().
 */
#include "util/io.h"

#include <algorithm>
#include <cstring>

namespace aruv {

BufferedReader::BufferedReader(Reader& source, size_t capacity) : source_(source), buffer_(capacity) {}

Status BufferedReader::fill() {
  // Resetting both offsets first leaves the buffer empty if the read fails.
  begin_ = 0;
  end_ = 0;
  auto got = source_.read(buffer_.data(), buffer_.size());
  ARUV_TRY(got);
  end_ = *got;
  return {};
}

Result<size_t> BufferedReader::read(char* buffer, size_t size) {
  if (size == 0) return size_t{0};
  if (begin_ == end_) {
    // Large reads bypass the buffer.
    if (size >= buffer_.size()) return source_.read(buffer, size);
    ARUV_TRY(fill());
    if (end_ == 0) return size_t{0};
  }
  // Fewer bytes than asked may come back before the end of input.
  size_t n = std::min(size, end_ - begin_);
  std::memcpy(buffer, buffer_.data() + begin_, n);
  begin_ += n;
  return n;
}

Status BufferedReader::read_exact(char* buffer, size_t size) {
  while (size > 0) {
    auto got = read(buffer, size);
    ARUV_TRY(got);
    if (*got == 0) return make_error("failed to fill whole buffer");
    buffer += *got;
    size -= *got;
  }
  return {};
}

Result<size_t> BufferedReader::read_line(std::string& out, size_t max_bytes) {
  size_t taken = 0;
  while (taken < max_bytes) {
    if (begin_ == end_) {
      ARUV_TRY(fill());
      if (end_ == 0) break;
    }
    // The limit can cut a line: "abcd\n" with max_bytes 3 appends "abc" and returns 3.
    size_t avail = std::min(end_ - begin_, max_bytes - taken);
    const char* start = buffer_.data() + begin_;
    const void* nl = std::memchr(start, '\n', avail);
    size_t n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) + 1 : avail;
    out.append(start, n);
    begin_ += n;
    taken += n;
    if (nl) break;
  }
  return taken;
}

}  // namespace aruv
