#include "platform/stdio.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "platform/posix/os_error.h"

namespace aruv::platform {
namespace {

class FdReader : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<size_t> read(char* buffer, size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return make_error(last_os_error_text());
    }
  }

 private:
  int fd_;
};

class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Status write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return make_error(last_os_error_text());
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

 private:
  int fd_;
};

}  // namespace

void init_process_io() {
  // A closed pipe must surface as a write error, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
}

Reader& stdin_reader() {
  static FdReader reader(0);
  return reader;
}

Writer& stdout_writer() {
  static FdWriter writer(1);
  return writer;
}

Writer& stderr_writer() {
  static FdWriter writer(2);
  return writer;
}

}  // namespace aruv::platform
