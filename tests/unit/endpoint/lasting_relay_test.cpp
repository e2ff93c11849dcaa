#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "auth/handshake.h"
#include "endpoint/mcp_session.h"
#include "endpoint/relay.h"
#include "support/streams.h"
#include "wire/json_line.h"

namespace aruv {
namespace {

using namespace std::chrono_literals;
using testing::RecordingWriter;
using testing::StringReader;

const InstallationToken kToken{std::string(48, 't')};
const InstallationToken kOtherToken{std::string(48, 'o')};

// What one connection does with a request: a response line, or nullopt to close mid-request.
using Answer = std::function<std::optional<std::string>(const Json&)>;

std::string echo_result(const Json& m) {
  return dump_json(Json{{"id", m["id"]}, {"jsonrpc", "2.0"}, {"result", {{"echo", m["method"]}}}});
}

// A host that serves one connection after another on the same port, each with its own answer
// rule; a connection ends after `per_connection` requests (the host restarting while idle) or
// when its rule says so. Records each connection's requests.
struct SequentialHost {
  explicit SequentialHost(std::vector<std::pair<Answer, size_t>> connections)
      : listener(platform::Listener::bind_loopback(0).value()) {
    done = std::async(std::launch::async, [this, connections] {
      std::vector<std::vector<std::string>> seen;
      for (const auto& [answer, per_connection] : connections) {
        auto socket = listener.accept();
        if (!socket) break;
        auto reader = socket->share();
        BufferedReader in(reader);
        seen.emplace_back();
        if (!authenticate_host_side(in, *socket, kToken, host_view(*socket))) continue;
        for (size_t n = 0; n < per_connection; ++n) {
          auto line = read_json_line(in, kMaxRequestLine);
          if (!line || !*line) break;
          seen.back().push_back(dump_json(**line));
          auto reply = answer(**line);
          if (!reply) break;
          (void)socket->write_all(*reply + "\n");
        }
        (void)socket->shutdown_both();
      }
      return seen;
    });
  }
  std::vector<std::vector<std::string>> finish() {
    listener.stop_accepting();
    return done.get();
  }
  platform::Listener listener;
  std::future<std::vector<std::vector<std::string>>> done;
};

// Gives one line per read, each after a pause.
class LineDripReader : public Reader {
 public:
  explicit LineDripReader(std::string data) : data_(std::move(data)) {}
  Result<size_t> read(char* buffer, size_t size) override {
    if (pos_ == data_.size()) return size_t{0};
    std::this_thread::sleep_for(200ms);
    size_t n = std::min(size, data_.find('\n', pos_) + 1 - pos_);
    data_.copy(buffer, n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

uint16_t closed_port() {
  auto probe = platform::Listener::bind_loopback(0).value();
  return probe.port();
}

LastingRelayConfig config_for(uint16_t port, std::chrono::milliseconds wait = 200ms) {
  return {[port]() -> Result<HostAddress> { return HostAddress{port, kToken}; }, wait};
}

std::string lines(std::initializer_list<std::string> each) {
  std::string text;
  for (const auto& line : each) text += line + "\n";
  return text;
}

// The host's own answer to `line`, from the same code the host runs.
std::string host_answer(const std::string& line, const std::string& tool_failure = "") {
  Json message = parse_json(line).value();
  auto reply = handle_mcp_message(message, line, [&](const std::string&, const Json&, const RequestId&) -> Result<std::optional<std::string>> {
    return make_error(tool_failure);
  });
  return reply ? *reply + "\n" : "";
}

const std::string kInitialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";
const std::string kPing = R"({"jsonrpc":"2.0","id":"p","method":"ping"})";
const std::string kList = R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})";
const std::string kUnknown = R"({"jsonrpc":"2.0","id":4,"method":"resources/list"})";
const std::string kBadArguments = R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"click","arguments":{"tab":"t"}}})";
std::string call(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":"list_tabs"}})";
}

TEST(LastingRelay, WithoutAHostAnswersAsTheHostWouldAndToolCallsSayWhy) {
  const uint16_t port = closed_port();
  StringReader agent_in(lines({kInitialize, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", kPing, kList,
                               kUnknown, kBadArguments, call(6)}));
  RecordingWriter agent_out;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(relay_lasting_session(config_for(port, 300ms), agent_in, agent_out).ok());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);  // the tool call waited for a host

  const std::string out = agent_out.data();
  const std::string prefix = host_answer(kInitialize) + host_answer(kPing) + host_answer(kList) +
                             host_answer(kUnknown) + host_answer(kBadArguments);
  ASSERT_EQ(out.substr(0, prefix.size()), prefix);
  Json last = parse_json(out.substr(prefix.size())).value();
  EXPECT_EQ(last["id"], 6);
  EXPECT_EQ(last["result"]["isError"], true);
  const std::string text = last["result"]["content"][0]["text"].get<std::string>();
  EXPECT_EQ(text.rfind("Open the Aruv Browser extension in your Chrome profile and connect it. ", 0), 0u) << text;
}

TEST(LastingRelay, ALostConnectionFailsTheRequestInFlightOnceAndTheNextReconnects) {
  // First connection: answers the first call and the ping, closes on the second call. Second: answers all.
  SequentialHost host({{[](const Json& m) -> std::optional<std::string> {
                          if (m["id"] == 2) return std::nullopt;
                          return echo_result(m);
                        },
                        10},
                       {echo_result, 10}});
  StringReader agent_in(lines({call(1), kPing, call(2), call(3)}));
  RecordingWriter agent_out;
  ASSERT_TRUE(relay_lasting_session(config_for(host.listener.port()), agent_in, agent_out).ok());
  EXPECT_EQ(agent_out.data(), lines({R"({"id":1,"jsonrpc":"2.0","result":{"echo":"tools/call"}})",
                                     R"({"id":"p","jsonrpc":"2.0","result":{"echo":"ping"}})",
                                     R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"Chrome session disconnected","type":"text"}],"isError":true}})",
                                     R"({"id":3,"jsonrpc":"2.0","result":{"echo":"tools/call"}})"}));
  auto seen = host.finish();
  ASSERT_EQ(seen.size(), 2u);
  // Once connected, the rest goes to the host too.
  EXPECT_EQ(seen[0], (std::vector<std::string>{R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_tabs"}})",
                                               R"({"id":"p","jsonrpc":"2.0","method":"ping"})",
                                               R"({"id":2,"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_tabs"}})"}));
  // The call that was lost is never sent again.
  EXPECT_EQ(seen[1], (std::vector<std::string>{R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_tabs"}})"}));
}

TEST(LastingRelay, AHostThatLeftWhileIdleIsReplacedBeforeTheNextRequest) {
  // Each connection answers one request and closes, as a host does that restarts between calls.
  SequentialHost host({{echo_result, 1}, {echo_result, 1}, {echo_result, 1}});
  // The agent's next request comes a moment after the answer, when the host has closed.
  LineDripReader slow(lines({call(1), call(2), call(3)}));
  RecordingWriter agent_out;
  ASSERT_TRUE(relay_lasting_session(config_for(host.listener.port()), slow, agent_out).ok());
  EXPECT_EQ(agent_out.data(), lines({R"({"id":1,"jsonrpc":"2.0","result":{"echo":"tools/call"}})",
                                     R"({"id":2,"jsonrpc":"2.0","result":{"echo":"tools/call"}})",
                                     R"({"id":3,"jsonrpc":"2.0","result":{"echo":"tools/call"}})"}));
  auto seen = host.finish();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& one : seen) EXPECT_EQ(one.size(), 1u);
}

// Lines the host could not take are answered here and the session goes on: a line over 1 MiB
// (its id found at its start), a batch, an id no double holds (echoed as written). The tool
// call after them is the only line that reaches the host.
TEST(LastingRelay, AnswersWhatTheHostCouldNotTakeAndKeepsItsSession) {
  SequentialHost host({{echo_result, 10}});
  const std::string oversized = R"({"jsonrpc":"2.0","id":"big","method":"tools/call","params":{"name":"fill","arguments":{"value":")" +
                                std::string(1024 * 1024, 'v') + "\"}}}";
  StringReader agent_in(lines({oversized, R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
                               R"({"jsonrpc":"2.0","method":"ping","id":1e400})", call(7)}), 4096);
  RecordingWriter agent_out;
  ASSERT_TRUE(relay_lasting_session(config_for(host.listener.port()), agent_in, agent_out).ok());
  EXPECT_EQ(agent_out.data(), lines({R"({"error":{"code":-32600,"message":"Request larger than 1 MiB"},"id":"big","jsonrpc":"2.0"})",
                                     R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})",
                                     R"({"error":{"code":-32600,"message":"Invalid Request"},"id":1e400,"jsonrpc":"2.0"})",
                                     R"({"id":7,"jsonrpc":"2.0","result":{"echo":"tools/call"}})"}));
  auto seen = host.finish();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::vector<std::string>{R"({"id":7,"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_tabs"}})"});
}

// Without a host, a client of the 2026-07-28 revision is answered here too.
TEST(LastingRelay, WithoutAHostServerDiscoverIsAnswered) {
  const std::string discover =
      R"({"jsonrpc":"2.0","id":"d","method":"server/discover","params":{"_meta":{"io.modelcontextprotocol/clientCapabilities":{},)"
      R"("io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})";
  StringReader agent_in(lines({discover}));
  RecordingWriter agent_out;
  ASSERT_TRUE(relay_lasting_session(config_for(closed_port()), agent_in, agent_out).ok());
  EXPECT_EQ(agent_out.data(), host_answer(discover));
  EXPECT_NE(agent_out.data().find(R"("supportedVersions":["2026-07-28"])"), std::string::npos);
}

// A listen is acknowledged here and never reaches the host, where it would hold the way for
// every later request; its cancel goes nowhere.
TEST(LastingRelay, AListenIsAcknowledgedHereAndHoldsNothing) {
  SequentialHost host({{echo_result, 10}});
  const std::string listen =
      R"({"jsonrpc":"2.0","id":"l","method":"subscriptions/listen","params":{"_meta":{"io.modelcontextprotocol/clientCapabilities":{},)"
      R"("io.modelcontextprotocol/protocolVersion":"2026-07-28"},"notifications":{"toolsListChanged":true}}})";
  // The tool call connects the relay, so what follows it reaches the host.
  StringReader agent_in(lines({listen, call(1), R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"l"}})", kPing, kList}));
  RecordingWriter agent_out;
  ASSERT_TRUE(relay_lasting_session(config_for(host.listener.port()), agent_in, agent_out).ok());
  EXPECT_EQ(agent_out.data(), lines({R"({"jsonrpc":"2.0","method":"notifications/subscriptions/acknowledged","params":{"_meta":{"io.modelcontextprotocol/subscriptionId":"l"},"notifications":{}}})",
                                     R"({"id":1,"jsonrpc":"2.0","result":{"echo":"tools/call"}})",
                                     R"({"id":"p","jsonrpc":"2.0","result":{"echo":"ping"}})",
                                     R"({"id":3,"jsonrpc":"2.0","result":{"echo":"tools/list"}})"}));
  auto seen = host.finish();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_tabs"}})", R"({"id":"p","jsonrpc":"2.0","method":"ping"})", R"({"id":3,"jsonrpc":"2.0","method":"tools/list"})"}));
}

TEST(LastingRelay, TheTokenIsReadForEachConnectionAndARefusalHasItsOwnText) {
  SequentialHost host({{echo_result, 10}, {echo_result, 10}, {echo_result, 10}});
  std::atomic<int> asked{0};
  const uint16_t port = host.listener.port();
  // A stale token first (the host turns it down), then the one the host holds.
  LastingRelayConfig config{[&]() -> Result<HostAddress> {
                              return HostAddress{port, asked++ < 1 ? kOtherToken : kToken};
                            },
                            200ms};
  StringReader agent_in(lines({call(1), call(2)}));
  RecordingWriter agent_out;
  ASSERT_TRUE(relay_lasting_session(config, agent_in, agent_out).ok());
  const std::string out = agent_out.data();
  const size_t split = out.find('\n');
  Json refused = parse_json(out.substr(0, split)).value();
  EXPECT_EQ(refused["result"]["isError"], true);
  const std::string text = refused["result"]["content"][0]["text"].get<std::string>();
  EXPECT_EQ(text.rfind("Aruv Browser refused this MCP server's credentials (Authentication failed). ", 0), 0u) << text;
  EXPECT_NE(text.find("ARUV_BROWSER_TOKEN"), std::string::npos);
  EXPECT_EQ(out.substr(split + 1), R"({"id":2,"jsonrpc":"2.0","result":{"echo":"tools/call"}})" "\n");
  EXPECT_EQ(asked.load(), 2);  // before the first call (no waiting on a refusal), before the second
  auto seen = host.finish();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].empty());
  EXPECT_EQ(seen[1].size(), 1u);
}

}  // namespace
}  // namespace aruv
