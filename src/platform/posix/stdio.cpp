#include "platform/stdio.h"

#include <csignal>
#include <unistd.h>

#include "platform/posix/fd_io.h"

namespace aruv::platform {
namespace {

class FdReader : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<size_t> read(char* buffer, size_t size) override { return read_fd(fd_, buffer, size); }

 private:
  int fd_;
};

class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Status write_all(std::string_view bytes) override { return write_all_fd(fd_, bytes); }
  bool takes_at_once(size_t bytes) override { return fd_takes_at_once(fd_, bytes); }

 private:
  int fd_;
};

}  // namespace

void init_process_io() {
  // A closed pipe must surface as a write error, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
}

Reader& stdin_reader() {
  // Built on the first call, and by one thread alone even if several call at once. The reference
  // stays good until static objects are destroyed at exit.
  static FdReader reader(0);
  return reader;
}

Writer& stdout_writer() {
  static FdWriter writer(1);
  return writer;
}

Writer& stderr_writer() {
  // Never destroyed: the log's writer thread may still be using it while the process exits.
  static FdWriter* writer = new FdWriter(2);
  return *writer;
}

}  // namespace aruv::platform
