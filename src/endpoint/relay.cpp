#include "endpoint/relay.h"

#include "auth/handshake.h"
#include "wire/json_line.h"
#include "endpoint/port.h"
#include "endpoint/request_id.h"
#include "platform/env.h"
#include "platform/socket.h"
#include "platform/stdio.h"
#include "tools/upload_path.h"
#include "platform/log.h"

namespace aruv {
namespace {

// An environment value that is unset or not valid Unicode counts as unset.
std::optional<std::string> optional_env(const char* name) {
  auto value = platform::env_var(name);
  if (!value) return std::nullopt;
  return *value;
}

bool is_upload_call(const Json& message) {
  const std::string* method = string_member(message, "method");
  if (!method || *method != "tools/call") return false;
  const Json* params = member(message, "params");
  const std::string* name = params ? string_member(*params, "name") : nullptr;
  return name && *name == "upload_file";
}

// Checks and rewrites the upload path in place; the error text goes back to the agent.
Status check_upload(Json& message) {
  Json& params = message["params"];
  const Json* arguments = member(params, "arguments");
  const Json* path = arguments ? member(*arguments, "path") : nullptr;
  auto resolved = resolve_upload_path(path);
  if (!resolved) return std::move(resolved).take_error();
  params["arguments"]["path"] = std::move(resolved).value();
  return {};
}

}  // namespace

Status relay_session(const RelayConfig& config, Reader& agent_in, Writer& agent_out) {
  auto connected = platform::Socket::connect_loopback(config.port, kRelayConnectTimeout);
  if (!connected) {
    return make_error("Open the Aruv Browser extension in your Chrome profile and connect it. " +
                      connected.error().message);
  }
  platform::Socket host = std::move(connected).value();
  if (auto s = host.set_read_timeout(kRelayHandshakeReadTimeout); !s) return s;
  if (auto s = host.set_write_timeout(kRelayWriteTimeout); !s) return s;
  platform::Socket host_read_handle = host.share();
  BufferedReader from_host(host_read_handle);
  if (auto s = authenticate_client_side(from_host, host, config.token); !s) return s;

  if (config.chat) {
    Json params = {{"chat", *config.chat}};
    if (config.turn) params["turnId"] = *config.turn;
    Json binding = {{"jsonrpc", "2.0"}, {"method", "aruv/chat"}, {"params", params}};
    if (auto s = write_json_line(host, binding); !s) return s;
  }
  if (auto s = host.set_read_timeout(kRelayResponseTimeout); !s) return s;

  BufferedReader from_agent(agent_in);
  // Reused for every response: a fresh buffer for each screenshot-sized line costs more in
  // page faults than the copying itself.
  std::string answer;
  for (;;) {
    auto line = read_text_line(from_agent, kMaxRequestLine);
    if (!line) return std::move(line).take_error();
    if (!*line) return {};
    auto parsed = parse_json(**line, kMaxRequestValues);
    if (!parsed) {
      if (parsed.error().code != kNumberOutOfRange) return std::move(parsed).take_error();
      // The host could not read it either; answer the agent here and go on.
      if (auto s = write_text_line(agent_out, error_response_text(RequestId{Json(), "null"}, -32600, "Invalid Request"));
          !s) {
        return s;
      }
      continue;
    }
    Json& message = *parsed;
    // Notifications are never forwarded: the host only needs requests, and answers each one.
    if (!member(message, "id")) continue;
    const RequestId id = request_id(message, **line);
    if (is_upload_call(message)) {
      if (Status checked = check_upload(message); !checked) {
        if (auto s = write_text_line(agent_out, error_response_text(id, -32602, checked.error().message)); !s) return s;
        continue;
      }
      if (auto s = write_text_line(host, message_text_with_id(std::move(message), id)); !s) return s;
    } else {
      // Passed on as the agent wrote it.
      if (auto s = host.write_all(**line); !s) return s;
    }
    // The host writes every response as one compact JSON line, so it is passed on byte for
    // byte: parsing and re-serialising a screenshot-sized reply would double its cost.
    answer.clear();
    auto got = from_host.read_line(answer, kMaxResponseLine + 1);
    if (!got) return std::move(got).take_error();
    if (*got == 0) return make_error("Chrome session disconnected");
    if (answer.size() > kMaxResponseLine || answer.back() != '\n') return make_error("Incomplete or oversized message");
    if (auto s = agent_out.write_all(answer); !s) return s;
    if (auto s = agent_out.flush(); !s) return s;
  }
}

int run_relay() {
  auto port = parse_port();
  if (!port) {
    log_line(port.error().message);
    return 1;
  }
  auto token = read_installation_token();
  if (!token) {
    log_line(token.error().message);
    return 1;
  }
  RelayConfig config{*port, std::move(token).value(), optional_env("ARUV_BROWSER_CHAT"),
                     optional_env("ARUV_BROWSER_TURN")};
  Status relayed = relay_session(config, platform::stdin_reader(), platform::stdout_writer());
  if (!relayed) {
    log_line(relayed.error().message);
    return 1;
  }
  return 0;
}

}  // namespace aruv
