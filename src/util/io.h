#pragma once
// Byte stream interfaces shared by stdin/stdout, sockets and test buffers.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace aruv {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to size bytes; 0 means end of input.
  virtual Result<size_t> read(char* buffer, size_t size) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual Status write_all(std::string_view bytes) = 0;
  virtual Status flush() { return {}; }
  // Whether a write of `bytes` now would complete without waiting for the reader; false when
  // this writer cannot tell.
  virtual bool takes_at_once(size_t bytes) { return bytes == 0; }
};

// An 8 KiB read buffer in front of a Reader, so small reads do not each cost a system call.
class BufferedReader {
 public:
  explicit BufferedReader(Reader& source, size_t capacity = 8192);

  // Reads up to size bytes, 0 at end of input.
  Result<size_t> read(char* buffer, size_t size);
  // Reads exactly size bytes; an early end is "failed to fill whole buffer".
  Status read_exact(char* buffer, size_t size);
  // Appends bytes up to and including the first '\n', taking at most max_bytes;
  // bytes after the newline stay buffered. Returns the count appended.
  Result<size_t> read_line(std::string& out, size_t max_bytes);
  // Bytes already read from the source and not yet taken: more input is waiting.
  size_t buffered() const { return end_ - begin_; }

 private:
  Status fill();

  Reader& source_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace aruv
