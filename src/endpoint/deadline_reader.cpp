#include "endpoint/deadline_reader.h"

namespace aruv {

Result<size_t> DeadlineReader::read(char* buffer, size_t size) {
  if (!deadline_) return socket_.read(buffer, size);
  using namespace std::chrono;
  const auto left = duration_cast<milliseconds>(*deadline_ - steady_clock::now());
  // Waiting in select or poll bounds the read on every OS; a socket time-out may not (Wine).
  if (left <= milliseconds::zero() || !socket_.wait_readable(left)) return Error(kNoHandshakeAnswer, ErrorCode::NotOurHost);
  return socket_.read(buffer, size);
}

}  // namespace aruv
