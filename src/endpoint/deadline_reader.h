#pragma once
// Socket reads that all end by one deadline while it is set: a peer that sends its bytes one at
// a time cannot stretch an exchange past it, as it could a time-out for each read.
#include <chrono>
#include <optional>

#include "platform/socket.h"
#include "util/io.h"
#include "util/result.h"

namespace aruv {

// What a read past the deadline of a handshake fails with (ErrorCode::NotOurHost).
inline constexpr const char* kNoHandshakeAnswer = "it did not answer the handshake within 5 s";

class DeadlineReader : public Reader {
 public:
  explicit DeadlineReader(platform::Socket& socket) : socket_(socket) {}
  void set(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }
  Result<size_t> read(char* buffer, size_t size) override;

 private:
  platform::Socket& socket_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace aruv
