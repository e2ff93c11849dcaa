#include "endpoint/relay.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "auth/handshake.h"
#include "endpoint/agent_requests.h"
#include "endpoint/mcp_session.h"
#include "endpoint/port.h"
#include "platform/env.h"
#include "platform/log.h"
#include "platform/stdio.h"
#include "util/thread_group.h"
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

// What the relay's two reader threads hand to its main loop.
struct AgentEvent {
  std::optional<AgentRequest> request;  // none: the agent's input ended, with `status`
  Status status;
};

struct HostEvent {
  uint64_t link = 0;  // which connection the line came from
  std::optional<std::string> line;  // none: that connection ended, with `status`
  Status status;
};

constexpr size_t kMaxWaitingRequests = 64;

// Reader threads still blocked on the agent's input when a relay ends on an error: a read of a
// pipe cannot be interrupted, and the process exits next. Kept reachable, never joined.
void leave_running(std::unique_ptr<ThreadGroup> threads) {
  static std::mutex lock;
  static auto* groups = new std::vector<std::unique_ptr<ThreadGroup>>();
  std::lock_guard<std::mutex> guard(lock);
  groups->push_back(std::move(threads));
}

// The meeting point of the threads. Shared with them, so a reader that outlives the loop (one
// blocked on the agent's input at an early exit) finds it closed rather than gone.
class RelayEvents {
 public:
  // False once the loop has ended.
  bool put_agent(AgentEvent event) {
    std::unique_lock<std::mutex> guard(lock_);
    room_.wait(guard, [&] { return agent_.size() < kMaxWaitingRequests || closed_; });
    if (closed_) return false;
    agent_.push_back(std::move(event));
    ready_.notify_one();
    return true;
  }
  bool put_host(HostEvent event) {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return false;
    host_.push_back(std::move(event));
    ready_.notify_one();
    return true;
  }
  // The next event, host events first; agent events only when `take_agent`. Nothing once
  // `deadline` has passed.
  std::variant<std::monostate, AgentEvent, HostEvent> take(bool take_agent,
                                                           std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock<std::mutex> guard(lock_);
    auto any = [&] { return !host_.empty() || (take_agent && !agent_.empty()); };
    if (deadline) {
      if (!ready_.wait_until(guard, *deadline, any)) return std::monostate{};
    } else {
      ready_.wait(guard, any);
    }
    if (!host_.empty()) {
      HostEvent event = std::move(host_.front());
      host_.pop_front();
      return event;
    }
    AgentEvent event = std::move(agent_.front());
    agent_.pop_front();
    room_.notify_one();
    return event;
  }
  void close() {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    room_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<AgentEvent> agent_;
  std::deque<HostEvent> host_;
  bool closed_ = false;
};

// The id text of a response line as the host writes it: `{"id":…,"jsonrpc"…` for a result,
// `{"error":{…},"id":…` for an error. Read without parsing a screenshot-sized line.
std::string_view response_id_text(std::string_view line) {
  constexpr std::string_view kResult = R"({"id":)";
  constexpr std::string_view kAfter = R"(,"jsonrpc":")";
  if (line.substr(0, kResult.size()) == kResult) {
    const size_t end = line.find(kAfter);
    if (end != std::string_view::npos) return line.substr(kResult.size(), end - kResult.size());
  }
  const size_t at = line.rfind(R"(,"id":)");
  if (line.substr(0, 9) == R"({"error":)" && at != std::string_view::npos) {
    const size_t end = line.find(kAfter, at);
    if (end != std::string_view::npos) return line.substr(at + 6, end - at - 6);
  }
  return {};
}

// The relay's main loop. Two threads read: one the agent's input, one the host's connection,
// so a request that waits for the browser does not stop the agent's cancel from being seen.
// One request is at the host at a time; the agent's next ones wait here (never sent twice, so
// a lost connection can fail only the one that was out). A cancel for the request at the host
// is passed on and frees the way for the next at once; an answer that still comes is dropped.
class Relay {
 public:
  // Lasting: `lasting` is set; reconnects as needed and answers without a host. Chat-bound:
  // `chat` is the connection made at start; losing it ends the relay.
  Relay(const LastingRelayConfig* lasting, Writer& agent_out)
      : lasting_(lasting), agent_out_(agent_out), events_(std::make_shared<RelayEvents>()),
        threads_(std::make_unique<ThreadGroup>()) {}

  ~Relay() {
    events_->close();
    if (link_) link_->shut_down();
    // The host readers end with their connections; the agent's reader ends with its input,
    // which is still open when the relay ends on an error. Its thread is then left to the
    // process's exit (it holds only what it shares with the loop, which is closed).
    if (!threads_->join_all(kReaderJoinWait)) leave_running(std::move(threads_));
  }

  Status run(Reader& agent_in, std::shared_ptr<HostLink> chat_link) {
    if (chat_link) {
      if (auto s = adopt(std::move(chat_link)); !s) return s;
    } else {
      connect();
    }
    auto events = events_;
    const bool answer_oversized = lasting_ != nullptr;
    auto started = threads_->start([events, &agent_in, answer_oversized] {
      AgentRequests requests(agent_in, answer_oversized);
      for (;;) {
        auto next = requests.next();
        AgentEvent event;
        const bool last = !next || !*next;
        if (!next) event.status = std::move(next).take_error();
        else if (*next) event.request = std::move(**next);
        if (!events->put_agent(std::move(event)) || last) return;
      }
    });
    if (!started) return started;
    for (;;) {
      std::optional<std::chrono::steady_clock::time_point> deadline;
      if (live_) deadline = live_->sent + kRelayResponseTimeout;
      auto event = events_->take(!agent_done_ && waiting_.size() < kMaxWaitingRequests, deadline);
      Status handled;
      if (std::holds_alternative<std::monostate>(event)) {
        handled = host_gone(make_error("No answer from the Aruv Browser host within 55 seconds"));
      } else if (auto* agent = std::get_if<AgentEvent>(&event)) {
        handled = from_agent(std::move(*agent));
      } else {
        handled = from_host(std::move(std::get<HostEvent>(event)));
      }
      if (handled) handled = send_next();
      if (!handled) return handled;
      if (agent_done_ && !live_ && waiting_.empty()) return {};
    }
  }

 private:
  struct Sent {
    AgentRequest request;
    std::chrono::steady_clock::time_point sent;
  };

  Status adopt(std::shared_ptr<HostLink> link) {
    ARUV_TRY(link->read_without_timeout());
    link_ = std::move(link);
    const uint64_t number = ++link_number_;
    auto events = events_;
    auto reading = link_;
    // The connection is read as long as it lasts, so a host that leaves is seen at once.
    auto started = threads_->start([events, reading, number] {
      for (;;) {
        HostEvent event;
        event.link = number;
        std::string line;
        Status got = reading->receive(line);
        if (got) event.line = std::move(line);
        else event.status = std::move(got);
        const bool last = !event.line;
        if (!events->put_host(std::move(event)) || last) return;
      }
    });
    if (!started) {
      link_->shut_down();
      link_.reset();
      return started;
    }
    return {};
  }

  Status from_agent(AgentEvent event) {
    if (!event.request) {
      agent_done_ = true;
      return std::move(event.status);
    }
    AgentRequest& request = *event.request;
    if (request.cancels) {
      cancel(*request.cancels, request.line);
      return {};
    }
    waiting_.push_back(std::move(request));
    return {};
  }

  void cancel(const Json& id, const std::string& line) {
    if (live_ && live_->request.id.value == id) {
      if (link_) ignore_error(link_->send(line), "a lost connection is seen by its reader");
      cancelled_.push_back(live_->request.id.text);
      live_.reset();
      return;
    }
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (it->id.value == id) {
        waiting_.erase(it);
        return;
      }
    }
  }

  Status from_host(HostEvent event) {
    if (event.link != link_number_ || !link_) return {};  // from a connection already dropped
    if (!event.line) return host_gone(event.status.error());
    const std::string_view id = response_id_text(*event.line);
    if (live_ && id == live_->request.id.text) {
      live_.reset();
      // The host answers in order: what was cancelled before is done with too.
      cancelled_.clear();
      return answer_agent(agent_out_, *event.line);
    }
    for (auto it = cancelled_.begin(); it != cancelled_.end(); ++it) {
      if (*it == id) {
        cancelled_.erase(it);
        return {};  // the agent has cancelled it: dropped
      }
    }
    return answer_agent(agent_out_, *event.line);
  }

  // The connection ended or stopped answering.
  Status host_gone(const Error& error) {
    drop(error.message);
    if (!lasting_) {
      host_lost_ = true;
      if (live_) return error;
      return {};
    }
    if (!live_) return {};
    // The host may have run it already: the agent decides whether to try again.
    AgentRequest request = std::move(live_->request);
    live_.reset();
    return answer_here(request, error.message);
  }

  Status send_next() {
    while (!live_ && !waiting_.empty()) {
      AgentRequest request = std::move(waiting_.front());
      waiting_.pop_front();
      // Answers made here keep their place among the host's.
      Status s = request.answer ? answer_agent(agent_out_, *request.answer + "\n") : send(request);
      if (!s) return s;
    }
    return {};
  }

  Status send(AgentRequest& request) {
    if (!lasting_) {
      if (host_lost_ || !link_) return make_error("Chrome session disconnected");
      ARUV_TRY(link_->send(request.line));
      live_ = Sent{std::move(request), std::chrono::steady_clock::now()};
      return {};
    }
    if (link_ && cancelled_.empty() && link_->host_left()) drop("Chrome session disconnected");
    if (!link_) connect_before(request);
    if (!link_) return answer_here(request, failure_text_);
    if (!link_->send(request.line)) {
      drop("Chrome session disconnected");
      return answer_here(request, "Chrome session disconnected");
    }
    live_ = Sent{std::move(request), std::chrono::steady_clock::now()};
    return {};
  }

  void connect() {
    Error failure;
    if (auto host = lasting_->locate_host(); !host) {
      failure = std::move(host).take_error();
    } else if (auto opened = HostLink::open(host->port, host->token, std::nullopt); !opened) {
      failure = std::move(opened).take_error();
    } else if (auto adopted = adopt(std::shared_ptr<HostLink>(std::move(opened).value())); !adopted) {
      failure = adopted.error();
    } else {
      reported_.clear();
      return;
    }
    failure_ = failure.code;
    failure_text_ = unreachable_text(failure);
    // One stderr line per kind of trouble, not one per request.
    if (failure_text_ != reported_) log_line(failure_text_);
    reported_ = failure_text_;
  }

  // A tool call gives a host that is starting a moment to come up.
  void connect_before(const AgentRequest& request) {
    connect();
    if (!request.is_tool_call()) return;
    const auto deadline = std::chrono::steady_clock::now() + lasting_->host_start_wait;
    while (!link_ && failure_ == ErrorCode::HostUnreachable && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kHostRetryPause);
      connect();
    }
  }

  void drop(const std::string& why) {
    if (!link_) return;
    link_->shut_down();
    link_.reset();
    cancelled_.clear();
    // A chat-bound relay ends with the error, which is reported once, where it ends.
    if (!lasting_) return;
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

  static constexpr std::chrono::milliseconds kReaderJoinWait{200};

  const LastingRelayConfig* lasting_;
  Writer& agent_out_;
  std::shared_ptr<RelayEvents> events_;
  std::unique_ptr<ThreadGroup> threads_;
  std::shared_ptr<HostLink> link_;
  uint64_t link_number_ = 0;
  bool host_lost_ = false;       // chat-bound: the one connection is gone
  bool agent_done_ = false;
  std::optional<Sent> live_;             // the request at the host
  std::deque<AgentRequest> waiting_;     // the agent's next requests, not sent yet
  std::deque<std::string> cancelled_;    // ids of cancelled requests whose answer may still come
  ErrorCode failure_ = ErrorCode::None;  // the code of the last failed connect
  std::string failure_text_;  // and what a tool call is told
  std::string reported_;      // the last trouble written to stderr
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
  Relay relay(nullptr, agent_out);
  return relay.run(agent_in, std::shared_ptr<HostLink>(std::move(opened).value()));
}

Status relay_lasting_session(const LastingRelayConfig& config, Reader& agent_in, Writer& agent_out) {
  Relay relay(&config, agent_out);
  return relay.run(agent_in, nullptr);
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
