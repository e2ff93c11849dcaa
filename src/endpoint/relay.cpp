#include "endpoint/relay.h"

#include <thread>

#include "auth/handshake.h"
#include "endpoint/agent_requests.h"
#include "endpoint/mcp_session.h"
#include "endpoint/port.h"
#include "platform/env.h"
#include "platform/log.h"
#include "platform/stdio.h"
#include "wire/json_line.h"

namespace aruv {
namespace {

// An environment value that is unset or not valid Unicode counts as unset.
std::optional<std::string> optional_env(const char* name) {
  auto value = platform::env_var(name);
  if (!value) return std::nullopt;
  return *value;
}

Status answer_agent(Writer& agent_out, std::string_view line) {
  if (auto s = agent_out.write_all(line); !s) return s;
  return agent_out.flush();
}

// What a tool call is told when the relay cannot reach a browser: the agent shows it to the user.
std::string unreachable_text(const Error& error) {
  if (error.code != ErrorCode::CredentialsRefused) return error.message;
  return "Aruv Browser refused this MCP server's credentials (" + error.message +
         "). Another Aruv Browser installation may be connected to Chrome, or ARUV_BROWSER_TOKEN in this "
         "server's environment holds an old token: run the installer again, or remove ARUV_BROWSER_TOKEN.";
}

class LastingRelay {
 public:
  LastingRelay(const LastingRelayConfig& config, Writer& agent_out) : config_(config), agent_out_(agent_out) {}

  void connect() {
    Error failure;
    if (auto host = config_.locate_host(); !host) {
      failure = std::move(host).take_error();
    } else if (auto opened = HostLink::open(host->port, host->token, std::nullopt); !opened) {
      failure = std::move(opened).take_error();
    } else {
      link_ = std::move(opened).value();
      reported_.clear();
      return;
    }
    failure_ = failure.code;
    failure_text_ = unreachable_text(failure);
    // One stderr line per kind of trouble, not one per request.
    if (failure_text_ != reported_) log_line(failure_text_);
    reported_ = failure_text_;
  }

  Status handle(const AgentRequest& request) {
    if (request.answer) return answer_agent(agent_out_, *request.answer + "\n");
    if (link_ && link_->host_left()) drop("Chrome session disconnected");
    // Only a tool call needs the host: whatever holds the port, the rest is answered at once.
    if (!link_ && !request.is_tool_call()) return answer_here(request, failure_text_);
    if (!link_) connect_before(request);
    if (!link_) return answer_here(request, failure_text_);
    Status exchanged = link_->send(request.line);
    if (!exchanged) exchanged = make_error("Chrome session disconnected");
    else exchanged = link_->receive(answer_);
    if (exchanged) return answer_agent(agent_out_, answer_);
    // The host may have run it already: the agent decides whether to try again.
    const std::string text = exchanged.error().message;
    drop(text);
    return answer_here(request, text);
  }

 private:
  // A tool call gives a host that is starting a moment to come up.
  void connect_before(const AgentRequest& request) {
    connect();
    if (!request.is_tool_call()) return;
    const auto deadline = std::chrono::steady_clock::now() + config_.host_start_wait;
    while (!link_ && failure_ == ErrorCode::HostUnreachable && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kHostRetryPause);
      connect();
    }
  }

  void drop(const std::string& why) {
    link_.reset();
    log_line(why);
    reported_ = why;
  }

  // The answer the host would give, with `failure` for a tool call.
  Status answer_here(const AgentRequest& request, const std::string& failure) {
    auto reply = handle_mcp_message(request.message, request.line, [&](const std::string&, const Json&, const RequestId&) -> Result<std::optional<std::string>> {
      return make_error(failure);
    });
    if (!reply) return {};
    return answer_agent(agent_out_, *reply + "\n");
  }

  const LastingRelayConfig& config_;
  Writer& agent_out_;
  std::unique_ptr<HostLink> link_;
  ErrorCode failure_ = ErrorCode::None;  // the code of the last failed connect
  std::string failure_text_;  // and what a tool call is told
  std::string reported_;      // the last trouble written to stderr
  // Reused for every response: a fresh buffer for each screenshot-sized line costs more in
  // page faults than the copying itself.
  std::string answer_;
};

Result<HostAddress> locate_host_from_environment() {
  auto port = parse_port();
  ARUV_TRY(port);
  auto token = read_installation_token();
  ARUV_TRY(token);
  return HostAddress{*port, std::move(token).value()};
}

}  // namespace

Status relay_session(const RelayConfig& config, Reader& agent_in, Writer& agent_out) {
  std::optional<ChatBinding> binding;
  if (config.chat) binding = ChatBinding{*config.chat, config.turn};
  auto opened = HostLink::open(config.port, config.token, binding);
  ARUV_TRY(opened);
  HostLink& host = **opened;
  AgentRequests requests(agent_in);
  std::string answer;
  for (;;) {
    auto request = requests.next();
    ARUV_TRY(request);
    if (!*request) return {};
    if ((*request)->answer) {
      if (auto s = answer_agent(agent_out, *(*request)->answer + "\n"); !s) return s;
      continue;
    }
    if (auto s = host.send((*request)->line); !s) return s;
    if (auto s = host.receive(answer); !s) return s;
    if (auto s = answer_agent(agent_out, answer); !s) return s;
  }
}

Status relay_lasting_session(const LastingRelayConfig& config, Reader& agent_in, Writer& agent_out) {
  LastingRelay relay(config, agent_out);
  AgentRequests requests(agent_in);
  for (;;) {
    auto request = requests.next();
    ARUV_TRY(request);
    if (!*request) return {};
    if (auto s = relay.handle(**request); !s) return s;
  }
}

int run_relay() {
  auto chat = optional_env("ARUV_BROWSER_CHAT");
  Status relayed;
  if (!chat) {
    relayed = relay_lasting_session({locate_host_from_environment}, platform::stdin_reader(), platform::stdout_writer());
  } else {
    auto host = locate_host_from_environment();
    if (!host) {
      log_line(host.error().message);
      return 1;
    }
    RelayConfig config{host->port, std::move(host->token), std::move(chat), optional_env("ARUV_BROWSER_TURN")};
    relayed = relay_session(config, platform::stdin_reader(), platform::stdout_writer());
  }
  if (!relayed) {
    log_line(relayed.error().message);
    return 1;
  }
  return 0;
}

}  // namespace aruv
