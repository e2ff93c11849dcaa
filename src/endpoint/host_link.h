#pragma once
// The relay's side of one authenticated connection to the running host.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "auth/token.h"
#include "endpoint/deadline_reader.h"
#include "platform/socket.h"
#include "util/io.h"
#include "util/result.h"

namespace aruv {

inline constexpr std::chrono::milliseconds kRelayConnectTimeout{5000};
// For the whole handshake, however the answer trickles in.
inline constexpr std::chrono::milliseconds kRelayHandshakeDeadline{5000};
inline constexpr std::chrono::milliseconds kRelayResponseTimeout{55000};
inline constexpr std::chrono::milliseconds kRelayWriteTimeout{10000};

inline constexpr const char* kNoHostMessage = "Open the Aruv Browser extension in your Chrome profile and connect it. ";

struct ChatBinding {
  std::string chat;                 // ARUV_BROWSER_CHAT
  std::optional<std::string> turn;  // ARUV_BROWSER_TURN
};

class HostLink {
 public:
  // Connects to 127.0.0.1:port, proves the token and sends the chat binding if there is one.
  // A failed connect (nothing listens yet) carries ErrorCode::HostUnreachable and the "Open the Aruv Browser extension…" text;
  // a refused handshake carries ErrorCode::CredentialsRefused; a program on the port that is no host of ours (or one
  // that does not finish the handshake within kRelayHandshakeDeadline) carries ErrorCode::NotOurHost and a text that
  // says so and what to do.
  static Result<std::unique_ptr<HostLink>> open(uint16_t port, const InstallationToken& token,
                                                const std::optional<ChatBinding>& chat);

  // One request line as it goes to the host, newline included.
  Status send(std::string_view line);
  // The host's response line, newline included, into `answer`. End of input is the error
  // "Chrome session disconnected".
  Status receive(std::string& answer);
  // Between requests the host sends nothing, so anything to read means it has closed.
  bool host_left() const { return socket_.read_ready(); }
  // For a thread that reads the host's lines as they come, between requests too: no read
  // time-out (the caller bounds its wait for each answer), and a way to end such a read.
  Status read_without_timeout() { return socket_.set_read_timeout(std::chrono::milliseconds::zero()); }
  void shut_down() { ignore_error(socket_.shutdown_both(), "the connection is dropped either way"); }

 private:
  explicit HostLink(platform::Socket socket);

  platform::Socket socket_;
  platform::Socket read_handle_;
  DeadlineReader deadline_reader_;
  BufferedReader from_host_;
};

}  // namespace aruv
