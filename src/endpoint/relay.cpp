#include "endpoint/relay.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "endpoint/agent_requests.h"
#include "endpoint/host_link.h"
#include "endpoint/mcp_session.h"
#include "endpoint/port.h"
#include "platform/env.h"
#include "platform/log.h"
#include "platform/stdio.h"
#include "util/thread_group.h"

namespace aruv {
namespace {

// An environment value that is unset or not valid Unicode counts as unset.
std::optional<std::string> optional_env(const char* name) {
  auto value = platform::env_var(name);
  if (!value) return std::nullopt;
  return *value;
}

Status answer_agent(Writer& agent_out, std::string_view line) {
  ARUV_TRY(agent_out.write_all(line));
  return agent_out.flush();
}

// What a tool call is told when the relay cannot reach a browser: the agent shows it to the user.
std::string unreachable_text(const Error& error) {
  if (error.code != ErrorCode::CredentialsRefused) return error.message;
  return "Aruv Browser refused this MCP server's credentials (" + error.message +
         "). Another Aruv Browser installation may be connected to Chrome, or ARUV_BROWSER_TOKEN in this "
         "server's environment holds an old token: run the installer again, or remove ARUV_BROWSER_TOKEN.";
}

constexpr size_t kMaxWaitingRequests = 64;

// Reader threads still blocked on the agent's input when a relay ends on an error: a read of a
// pipe cannot be interrupted, and the process exits next. Kept reachable, never joined.
std::mutex& left_lock() {
  static auto* lock = new std::mutex();
  return *lock;
}
std::vector<std::unique_ptr<ThreadGroup>>& left_groups() {
  static auto* groups = new std::vector<std::unique_ptr<ThreadGroup>>();
  return *groups;
}

void leave_running(std::unique_ptr<ThreadGroup> threads) {
  std::lock_guard<std::mutex> guard(left_lock());
  left_groups().push_back(std::move(threads));
}

bool readers_left_running() {
  std::lock_guard<std::mutex> guard(left_lock());
  return !left_groups().empty();
}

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

// The state of one relay, changed under its lock by whichever thread has news: the agent's
// reader with a request or a cancel, the host's reader with an answer, the waiting caller when
// an answer is overdue. So a request that waits for the browser does not stop the agent's
// cancel from being seen, and no answer waits for another thread to wake up.
//
// One request is at the host at a time; the agent's next ones wait here (never sent twice, so
// a lost connection can fail only the one that was out). A cancel for the request at the host
// is passed on and frees the way for the next at once; an answer that still comes is dropped.
// Shared with the threads, so a reader that outlives the relay (one blocked on the agent's
// input at an early exit) finds it finished rather than gone.
class RelayState : public std::enable_shared_from_this<RelayState> {
 public:
  // Lasting: `lasting` is set; reconnects as needed and answers without a host. Chat-bound:
  // the connection made at start is the only one; losing it ends the relay.
  RelayState(const LastingRelayConfig* lasting, Writer& agent_out, ThreadGroup& threads)
      : lasting_(lasting), agent_out_(agent_out), threads_(threads) {}

  Status start(std::shared_ptr<HostLink> chat_link) {
    std::lock_guard<std::mutex> guard(lock_);
    if (chat_link) return adopt(std::move(chat_link));
    // A lasting relay connects when a tool call needs the host: whatever holds the port then,
    // what the relay answers by itself is answered at once.
    return {};
  }

  // Runs on the agent's reader thread. False once the relay has finished.
  bool agent_event(Result<std::optional<AgentRequest>> next) {
    std::unique_lock<std::mutex> guard(lock_);
    // The agent's next requests wait for room; the host's answers make it.
    room_.wait(guard, [&] { return finished_ || waiting_.size() < kMaxWaitingRequests; });
    if (finished_) return false;
    Status handled;
    if (!next) {
      handled = std::move(next).take_error();
    } else if (!*next) {
      agent_done_ = true;
    } else if ((*next)->cancels) {
      cancel(*(*next)->cancels, (*next)->line);
    } else {
      waiting_.push_back(std::move(**next));
    }
    settle(std::move(handled));
    return !finished_;
  }

  // Runs on a host reader thread: a line from connection `link`, or its end.
  bool host_event(uint64_t link, Status got, std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    if (finished_) return false;
    if (link != link_number_ || !link_) return false;  // from a connection already dropped
    settle(got ? from_host(line) : host_gone(got.error()));
    return !finished_ && link == link_number_;
  }

  // The caller's wait: until the relay has finished, failing an answer that is overdue.
  Status wait() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!finished_) {
      if (!live_) {
        timing_ = false;
        changed_.wait(guard);
        continue;
      }
      // Timing the request at the host now; a later one is timed when this deadline passes.
      timing_ = true;
      const auto deadline = live_->sent + kRelayResponseTimeout;
      if (changed_.wait_until(guard, deadline) == std::cv_status::timeout && live_ &&
          live_->sent + kRelayResponseTimeout <= std::chrono::steady_clock::now()) {
        if (link_) link_->shut_down();
        settle(host_gone(make_error("No answer from the Aruv Browser host within 55 seconds")));
      }
    }
    if (link_) link_->shut_down();
    return result_;
  }

 private:
  struct Sent {
    AgentRequest request;
    std::chrono::steady_clock::time_point sent;
  };

  // After each event: the next request goes out if the way is free, and the relay finishes on
  // an error or when the agent is done and nothing is owed.
  void settle(Status handled) {
    if (handled) handled = send_next();
    if (!handled) {
      finish(std::move(handled));
    } else if (agent_done_ && !live_ && waiting_.empty()) {
      finish({});
    }
    room_.notify_all();
    // The caller's wait needs news only to end, or to start timing a request: waking it for
    // every answer would cost each round trip a switch to a thread with nothing to do.
    if (finished_ || (live_ && !timing_)) changed_.notify_all();
  }

  void finish(Status result) {
    if (finished_) return;
    finished_ = true;
    result_ = std::move(result);
  }

  Status adopt(std::shared_ptr<HostLink> link) {
    ARUV_TRY(link->read_without_timeout());
    link_ = std::move(link);
    const uint64_t number = ++link_number_;
    auto self = shared_from_this();
    auto reading = link_;
    // The connection is read as long as it lasts, so a host that leaves is seen at once.
    auto started = threads_.start([self, reading, number] {
      std::string line;
      for (;;) {
        Status got = reading->receive(line);
        const bool last = !got;
        if (!self->host_event(number, std::move(got), line) || last) return;
      }
    });
    if (!started) {
      link_->shut_down();
      link_.reset();
      return started;
    }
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

  Status from_host(const std::string& line) {
    const std::string_view id = response_id_text(line);
    if (live_ && id == live_->request.id.text) {
      live_.reset();
      // The host answers in order: what was cancelled before is done with too.
      cancelled_.clear();
      return answer_agent(agent_out_, line);
    }
    for (auto it = cancelled_.begin(); it != cancelled_.end(); ++it) {
      if (*it == id) {
        cancelled_.erase(it);
        return {};  // the agent has cancelled it: dropped
      }
    }
    return answer_agent(agent_out_, line);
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
      ARUV_TRY(request.answer ? answer_agent(agent_out_, *request.answer + "\n") : send(request));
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
    // Only a tool call needs the host.
    if (!link_ && !request.is_tool_call()) return answer_here(request, failure_text_);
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

  const LastingRelayConfig* lasting_;
  Writer& agent_out_;
  ThreadGroup& threads_;
  std::mutex lock_;
  std::condition_variable changed_;  // for the caller's wait
  std::condition_variable room_;     // for the agent's reader
  bool finished_ = false;
  bool timing_ = false;  // the caller's wait has a deadline
  Status result_;
  std::shared_ptr<HostLink> link_;
  uint64_t link_number_ = 0;
  bool host_lost_ = false;  // chat-bound: the one connection is gone
  bool agent_done_ = false;
  std::optional<Sent> live_;             // the request at the host
  std::deque<AgentRequest> waiting_;     // the agent's next requests, not sent yet
  std::deque<std::string> cancelled_;    // ids of cancelled requests whose answer may still come
  ErrorCode failure_ = ErrorCode::None;  // the code of the last failed connect
  std::string failure_text_;  // and what a tool call is told
  std::string reported_;      // the last trouble written to stderr
};

constexpr std::chrono::milliseconds kReaderJoinWait{200};

Status run_relay_state(const LastingRelayConfig* lasting, std::shared_ptr<HostLink> chat_link, Reader& agent_in,
                       Writer& agent_out) {
  auto threads = std::make_unique<ThreadGroup>();
  auto state = std::make_shared<RelayState>(lasting, agent_out, *threads);
  Status result = state->start(std::move(chat_link));
  if (result) {
    const bool answer_oversized = lasting != nullptr;
    result = threads->start([state, &agent_in, answer_oversized] {
      AgentRequests requests(agent_in, answer_oversized);
      for (;;) {
        auto next = requests.next();
        const bool last = !next || !*next;
        if (!state->agent_event(std::move(next)) || last) return;
      }
    });
  }
  if (result) result = state->wait();
  // The host readers end with their connections (shut down by now); the agent's reader ends
  // with its input, which is still open when the relay ends on an error. Its thread is then
  // left to the process's exit: it finds the relay finished, and touches nothing else.
  if (!threads->join_all(kReaderJoinWait)) leave_running(std::move(threads));
  return result;
}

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
  return run_relay_state(nullptr, std::shared_ptr<HostLink>(std::move(opened).value()), agent_in, agent_out);
}

Status relay_lasting_session(const LastingRelayConfig& config, Reader& agent_in, Writer& agent_out) {
  return run_relay_state(&config, nullptr, agent_in, agent_out);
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
    // A reader still blocked on our stdin must not meet the standard streams' destructors.
    if (readers_left_running()) {
      ignore_error(platform::stdout_writer().flush(), "the relay is ending with an error already");
      // Diagnostics go out through their own writer: the line above must reach stderr first.
      flush_log(kLogFlushWait);
      std::_Exit(1);
    }
    return 1;
  }
  return 0;
}

}  // namespace aruv
