#include "endpoint/host_link.h"

#include "auth/handshake.h"
#include "endpoint/stranger.h"
#include "wire/json_line.h"

namespace aruv {
HostLink::HostLink(platform::Socket socket)
    : socket_(std::move(socket)), read_handle_(socket_.share()), deadline_reader_(read_handle_),
      from_host_(deadline_reader_) {}

Result<std::unique_ptr<HostLink>> HostLink::open(uint16_t port, const InstallationToken& token,
                                                 const std::optional<ChatBinding>& chat) {
  auto connected = platform::Socket::connect_loopback(port, kRelayConnectTimeout);
  if (!connected) return make_error(kNoHostMessage + connected.error().message, ErrorCode::HostUnreachable);
  std::unique_ptr<HostLink> link(new HostLink(std::move(connected).value()));
  ARUV_TRY(link->socket_.set_write_timeout(kRelayWriteTimeout));
  // A program that sends its bytes one at a time must not hold the relay longer than a host may take.
  link->deadline_reader_.set(std::chrono::steady_clock::now() + kRelayHandshakeDeadline);
  Status proved = authenticate_client_side(link->from_host_, link->socket_, token, client_view(link->socket_));
  link->deadline_reader_.set(std::nullopt);
  if (!proved && proved.error().code == ErrorCode::NotOurHost) {
    return Error(stranger_on_port_text("127.0.0.1:" + std::to_string(port), proved.error().message) + " " +
                     kStrangerOnPortFix,
                 ErrorCode::NotOurHost);
  }
  ARUV_TRY(proved);
  if (chat) {
    Json params = {{"chat", chat->chat}};
    if (chat->turn) params["turnId"] = *chat->turn;
    Json binding = {{"jsonrpc", "2.0"}, {"method", "aruv/chat"}, {"params", params}};
    ARUV_TRY(write_json_line(link->socket_, binding));
  }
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
