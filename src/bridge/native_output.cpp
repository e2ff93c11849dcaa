/*
 * Encodes a message before taking the lock, so a failed encoding writes nothing and a slow one
 * holds up no other writer.
 */
#include "bridge/native_output.h"

#include "platform/stdio.h"

namespace aruv {

Status NativeOutput::write_frame(const Json& value) {
  auto frame = encode_frame(value);
  ARUV_TRY(frame);
  return write_encoded(*frame);
}

Status NativeOutput::write_encoded(const std::string& frame) {
  std::lock_guard<std::mutex> guard(lock_);
  return write_encoded_locked(frame);
}

// The caller must already hold lock(); write_encoded would lock the same non-recursive mutex
// twice.
Status NativeOutput::write_encoded_locked(std::string_view frame) {
  if (auto s = writer_.write_all(frame); !s) return s;
  return writer_.flush();
}

NativeOutput& native_stdout() {
  static NativeOutput output(platform::stdout_writer());
  return output;
}

}  // namespace aruv
