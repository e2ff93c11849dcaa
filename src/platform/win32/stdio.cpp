#include "platform/stdio.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/win32/handle_io.h"
#include "platform/win32/text.h"

namespace aruv::platform {
namespace {

class HandleReader : public Reader {
 public:
  explicit HandleReader(DWORD which) : which_(which) {}
  Result<size_t> read(char* buffer, size_t size) override { return read_handle(GetStdHandle(which_), buffer, size); }

 private:
  DWORD which_;
};

class HandleWriter : public Writer {
 public:
  explicit HandleWriter(DWORD which) : which_(which) {}
  Status write_all(std::string_view bytes) override { return write_all_handle(GetStdHandle(which_), bytes); }
  Status flush() override {
    // Pipes have no buffer of ours to flush; FlushFileBuffers would wait for the reader.
    return {};
  }

 private:
  DWORD which_;
};

}  // namespace

void init_process_io() {
  // Frames are binary: no CR/LF translation and no Ctrl-Z end-of-file on the C runtime's side either.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

Reader& stdin_reader() {
  static HandleReader reader(STD_INPUT_HANDLE);
  return reader;
}

Writer& stdout_writer() {
  static HandleWriter writer(STD_OUTPUT_HANDLE);
  return writer;
}

Writer& stderr_writer() {
  // Never destroyed: the log's writer thread may still be using it while the process exits.
  static HandleWriter* writer = new HandleWriter(STD_ERROR_HANDLE);
  return *writer;
}

}  // namespace aruv::platform
