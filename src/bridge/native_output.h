#pragma once
// The host's stdout: one lock so frames never interleave.
#include <mutex>
#include <string>
#include <string_view>

#include "util/io.h"
#include "util/json.h"
#include "wire/native_frame.h"

namespace aruv {

class NativeOutput {
 public:
  explicit NativeOutput(Writer& writer) : writer_(writer) {}

  Status write_frame(const Json& value);
  // Writes already encoded bytes and flushes, under the lock.
  Status write_encoded(const std::string& frame);
  // For callers that must do more work while holding the output lock.
  std::mutex& lock() { return lock_; }
  Status write_encoded_locked(std::string_view frame);
  // Whether a write of `bytes` would complete without waiting for the browser; under the lock.
  bool takes_at_once_locked(size_t bytes) { return writer_.takes_at_once(bytes); }

 private:
  std::mutex lock_;
  Writer& writer_;
};

// The process-wide instance over the real stdout.
NativeOutput& native_stdout();

}  // namespace aruv
