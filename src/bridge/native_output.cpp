/*
 * Encodes messages and writes them out under one lock, flushing after each frame.
 */
#include "bridge/native_output.h"

#include "platform/stdio.h"

namespace aruv {

Status NativeOutput::write_frame(const Json& value) {
  ARUV_ASSIGN_OR_RETURN(auto frame, encode_frame(value));
  return write_encoded(frame);
}

Status NativeOutput::write_encoded(const std::string& frame) {
  std::lock_guard<std::mutex> guard(lock_);
  return write_encoded_locked(frame);
}

// The caller must already hold lock(), which is not recursive.
Status NativeOutput::write_encoded_locked(std::string_view frame) {
  ARUV_TRY(writer_.write_all(frame));
  return writer_.flush();
}

NativeOutput& native_stdout() {
  // Built once, on first use, so all callers share one lock.
  static NativeOutput output(platform::stdout_writer());
  return output;
}

}  // namespace aruv
