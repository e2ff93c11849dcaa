/*
 * Opens the relay's connection to the host and exchanges lines over it. open() connects,
 * authenticates, then sends the optional chat binding, which the host accepts only as the first
 * message; send() and receive() follow.
 */
#include "endpoint/host_link.h"

#include "auth/handshake.h"
#include "wire/json_line.h"

namespace aruv {

// Each member is built from the one before, so their declaration order matters.
HostLink::HostLink(platform::Socket socket)
    : socket_(std::move(socket)), read_handle_(socket_.share()), from_host_(read_handle_) {}

Result<std::unique_ptr<HostLink>> HostLink::open(uint16_t port, const InstallationToken& token,
                                                 const std::optional<ChatBinding>& chat) {
  auto connected = platform::Socket::connect_loopback(port, kRelayConnectTimeout);
  if (!connected) return make_error(kNoHostMessage + connected.error().message, ErrorCode::HostUnreachable);
  std::unique_ptr<HostLink> link(new HostLink(std::move(connected).value()));
  ARUV_TRY(link->socket_.set_read_timeout(kRelayHandshakeReadTimeout));
  ARUV_TRY(link->socket_.set_write_timeout(kRelayWriteTimeout));
  // Reads through the same buffered reader as receive(), so bytes buffered past the handshake are
  // kept.
  ARUV_TRY(authenticate_client_side(link->from_host_, link->socket_, token));
  if (chat) {
    Json params = {{"chat", chat->chat}};
    if (chat->turn) params["turnId"] = *chat->turn;
    Json binding = {{"jsonrpc", "2.0"}, {"method", "aruv/chat"}, {"params", params}};
    ARUV_TRY(write_json_line(link->socket_, binding));
  }
  // The short handshake limit of 5 s gives way to 55 s for responses.
  ARUV_TRY(link->socket_.set_read_timeout(kRelayResponseTimeout));
  return link;
}

Status HostLink::send(std::string_view line) { return socket_.write_all(line); }

Status HostLink::receive(std::string& answer) {
  // The host writes every response as one compact JSON line, so it is passed on byte for
  // byte: parsing and re-serialising a screenshot-sized reply would double its cost.
  answer.clear();
  // The extra byte exposes oversized lines: one of exactly kMaxResponseLine bytes, newline
  // included, passes.
  auto got = from_host_.read_line(answer, kMaxResponseLine + 1);
  ARUV_TRY(got);
  if (*got == 0) return make_error("Chrome session disconnected");
  if (answer.size() > kMaxResponseLine || answer.back() != '\n') return make_error("Incomplete or oversized message");
  return {};
}

}  // namespace aruv
