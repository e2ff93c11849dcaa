// Native frames and JSON lines from hostile input: never a crash, never more than the limits allow.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "wire/json_line.h"
#include "wire/native_frame.h"

namespace {

class BytesReader : public aruv::Reader {
 public:
  BytesReader(const uint8_t* data, size_t size, size_t chunk) : data_(data), size_(size), chunk_(chunk) {}
  aruv::Result<size_t> read(char* buffer, size_t want) override {
    size_t n = std::min({want, chunk_, size_ - pos_});
    std::copy(data_ + pos_, data_ + pos_ + n, buffer);
    pos_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_, chunk_, pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the read size, so partial reads are explored too.
  size_t chunk = 1 + data[0] % 17;
  {
    BytesReader source(data + 1, size - 1, chunk);
    aruv::BufferedReader in(source);
    std::string body;
    for (;;) {
      auto got = aruv::read_frame_text(in, body);
      if (!got || !*got) break;
      auto frame = aruv::parse_json(body);
      if (!frame) break;
      auto again = aruv::parse_json(aruv::dump_json(*frame));
      if (!again || *again != *frame) std::abort();
    }
  }
  {
    BytesReader source(data + 1, size - 1, chunk);
    aruv::BufferedReader in(source);
    for (;;) {
      auto line = aruv::read_json_line(in, 64);
      if (!line || !*line) break;
      // What we write back must read as the same value.
      auto again = aruv::parse_json(aruv::dump_json(**line));
      if (!again || *again != **line) std::abort();
    }
  }
  return 0;
}
