/*
 * Runs relay_session on the test thread between a scripted agent and a host on a loopback port,
 * then checks what each side received. Host answers come from a callback on a second thread, and
 * the relay's output collects in a RecordingWriter. Where a host takes part, serve() has to start
 * before relay_session, since the relay must authenticate with it, and the lines the host saw are
 * read from the future only after the relay has returned.
 */
#include <gtest/gtest.h>

#include <future>

#include "auth/handshake.h"
#include "endpoint/relay.h"
#include "support/streams.h"
#include "wire/json_line.h"

namespace aruv {
namespace {

using namespace std::chrono_literals;
using testing::RecordingWriter;
using testing::StringReader;

// Both ends use this one token; if they differed, the host side of the handshake would fail and
// serve() would return an empty list.
const InstallationToken kToken{std::string(48, 't')};

// A hand-driven host for the relay: authenticates, then records and answers lines.
struct FakeHost {
  // Port 0 lets the system choose a free port, so no fixed number can clash; tests read it back
  // with listener.port().
  FakeHost() : listener(platform::Listener::bind_loopback(0).value()) {}
  // The callback steers the host by what it returns: no value drops the connection, an empty
  // string sends nothing, other text goes out as one line. The future yields the messages received
  // after the handshake, written again by dump_json, so their key order may differ from the bytes
  // sent.
  std::future<std::vector<std::string>> serve(std::function<std::optional<std::string>(const Json&)> answer) {
    // A deferred task would start only at get(), and the relay would wait for a host that never
    // accepts. The task uses this listener, so the host must outlive it; tests declare the future
    // after the host, and its destructor waits for the thread.
    return std::async(std::launch::async, [this, answer] {
      std::vector<std::string> seen;
      auto socket = listener.accept().value();
      auto reader = socket.share();
      BufferedReader in(reader);
      // Handshake and messages go through the same BufferedReader, so bytes it read ahead are not
      // lost to the loop.
      if (!authenticate_host_side(in, socket, kToken, host_view(socket))) return seen;
      for (;;) {
        auto line = read_json_line(in, kMaxRequestLine);
        if (!line || !*line) return seen;
        seen.push_back(dump_json(**line));
        auto reply = answer(**line);
        if (!reply) return seen;  // drop the connection mid-request
        if (!reply->empty()) (void)socket.write_all(*reply + "\n");
      }
    });
  }
  platform::Listener listener;
};

TEST(Relay, ForwardsRequestsOnlyAndBindsTheChatFirst) {
  FakeHost host;
  auto seen = host.serve([](const Json& m) -> std::optional<std::string> {
    if (!m.contains("id")) return std::string();
    return dump_json(Json{{"id", m["id"]}, {"jsonrpc", "2.0"}, {"result", {{"echo", m["method"]}}}});
  });
  StringReader agent_in(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})" "\n"
                        R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
                        R"([1,2])" "\n"
                        R"({"jsonrpc":"2.0","id":"b","method":"tools/list"})" "\n");
  RecordingWriter agent_out;
  Status relayed = relay_session({host.listener.port(), kToken, "chat-x", "t1"}, agent_in, agent_out);
  EXPECT_TRUE(relayed.ok());
  // A batch is answered as the host answers it, in its place.
  EXPECT_EQ(agent_out.data(), R"({"id":1,"jsonrpc":"2.0","result":{"echo":"initialize"}})" "\n"
                              R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})" "\n"
                              R"({"id":"b","jsonrpc":"2.0","result":{"echo":"tools/list"}})" "\n");
  // get() waits until the host sees the relay's connection end. The batch and the initialized
  // notification are missing here because neither was forwarded.
  EXPECT_EQ(seen.get(), (std::vector<std::string>{
                            R"({"jsonrpc":"2.0","method":"aruv/chat","params":{"chat":"chat-x","turnId":"t1"}})",
                            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{}})",
                            R"({"id":"b","jsonrpc":"2.0","method":"tools/list"})"}));
}

TEST(Relay, UploadRefusalIsAnsweredLocally) {
  // The test process runs without ARUV_BROWSER_UPLOAD_ROOTS, so uploads are off.
  FakeHost host;
  auto seen = host.serve([](const Json& m) -> std::optional<std::string> {
    // Empty braces become JSON null here, which is why the answer to id 8 below carries a null
    // result.
    return dump_json(Json{{"id", m["id"]}, {"jsonrpc", "2.0"}, {"result", {}}});
  });
  StringReader agent_in(
      R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"upload_file","arguments":{"tab":"t","uid":"e","path":"/x"}}})" "\n"
      R"({"jsonrpc":"2.0","id":8,"method":"ping"})" "\n");
  RecordingWriter agent_out;
  EXPECT_TRUE(relay_session({host.listener.port(), kToken, std::nullopt, std::nullopt}, agent_in, agent_out).ok());
  EXPECT_EQ(agent_out.data(),
            R"({"error":{"code":-32602,"message":"upload_file is off. Set ARUV_BROWSER_UPLOAD_ROOTS in this MCP )"
            R"(server's environment to the directories agents may upload from."},"id":7,"jsonrpc":"2.0"})" "\n"
            R"({"id":8,"jsonrpc":"2.0","result":null})" "\n");
  EXPECT_EQ(seen.get(), std::vector<std::string>{R"({"id":8,"jsonrpc":"2.0","method":"ping"})"});
}

TEST(Relay, HostLeavingMidRequestIsAnError) {
  FakeHost host;
  auto seen = host.serve([](const Json&) -> std::optional<std::string> { return std::nullopt; });
  StringReader agent_in(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
  RecordingWriter agent_out;
  Status relayed = relay_session({host.listener.port(), kToken, std::nullopt, std::nullopt}, agent_in, agent_out);
  ASSERT_FALSE(relayed.ok());
  EXPECT_EQ(relayed.error().message, "Chrome session disconnected");
  EXPECT_EQ(agent_out.data(), "");
  seen.get();
}

TEST(Relay, LineLimits) {
  // A response of exactly 9 MiB (newline included) passes; one byte more ends the relay.
  const size_t limit = 9 * 1024 * 1024;
  auto response_of = [](size_t total) {
    std::string head = R"({"id":1,"jsonrpc":"2.0","result":")";
    // The 3 stands for the closing quote, the brace and the newline that serve() adds, so head,
    // filler and these come to exactly total bytes.
    return head + std::string(total - head.size() - 3, 'r') + "\"}";
  };
  for (size_t total : {limit, limit + 1}) {
    FakeHost host;
    // The callback refers to total and response_of from the host thread; that holds because the
    // thread is finished by seen.get(), or by the future's destructor when an assertion returns
    // early.
    auto seen = host.serve([&](const Json&) -> std::optional<std::string> { return response_of(total); });
    StringReader agent_in(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
    RecordingWriter agent_out;
    Status relayed = relay_session({host.listener.port(), kToken, std::nullopt, std::nullopt}, agent_in, agent_out);
    if (total == limit) {
      EXPECT_TRUE(relayed.ok());
      EXPECT_EQ(agent_out.data().size(), limit);
    } else {
      ASSERT_FALSE(relayed.ok());
      EXPECT_EQ(relayed.error().message, "Incomplete or oversized message");
      EXPECT_EQ(agent_out.data(), "");
    }
    seen.get();
  }
  // A request over 1 MiB from the agent ends the relay before anything is forwarded.
  FakeHost host;
  auto seen = host.serve([](const Json&) -> std::optional<std::string> { return std::string("{}"); });
  // The filler alone is 1 MiB, so the text around it puts the line over the limit.
  StringReader agent_in(R"({"jsonrpc":"2.0","id":1,"method":"ping","p":")" + std::string(1024 * 1024, 'p') + "\"}\n");
  RecordingWriter agent_out;
  Status relayed = relay_session({host.listener.port(), kToken, std::nullopt, std::nullopt}, agent_in, agent_out);
  ASSERT_FALSE(relayed.ok());
  EXPECT_EQ(relayed.error().message, "Incomplete or oversized message");
  EXPECT_TRUE(seen.get().empty());
}

// The host is read while a request waits: a cancel for it reaches the host, the next request
// goes out at once, and an answer the host still sends for the cancelled one is dropped.
// Cancels for anything else are not passed on.
TEST(Relay, ACancelReachesTheHostAndFreesTheWayForTheNextRequest) {
  for (bool chat : {true, false}) {
    FakeHost host;
    auto seen = host.serve([](const Json& m) -> std::optional<std::string> {
      if (m.value("method", "") == "tools/call") return std::string();  // held until cancelled
      if (m.value("method", "") == "notifications/cancelled") {
        // Too late: the host had answered it already.
        return dump_json(Json{{"id", m["params"]["requestId"]}, {"jsonrpc", "2.0"}, {"result", {{"late", true}}}});
      }
      if (!m.contains("id")) return std::string();
      return dump_json(Json{{"id", m["id"]}, {"jsonrpc", "2.0"}, {"result", Json::object()}});
    });
    // Request 1 is outstanding when both cancels arrive; only the one naming id 1 matches it, so
    // the one for 7 must not show up at the host.
    StringReader agent_in(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_tabs"}})" "\n"
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7}})" "\n"
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"Esc"}})" "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n");
    RecordingWriter agent_out;
    std::optional<std::string> binding;
    if (chat) binding = "c1";
    Status relayed = relay_session({host.listener.port(), kToken, binding, std::nullopt}, agent_in, agent_out);
    EXPECT_TRUE(relayed.ok()) << relayed.error().message;
    EXPECT_EQ(agent_out.data(), R"({"id":2,"jsonrpc":"2.0","result":{}})" "\n");
    std::vector<std::string> forwarded = seen.get();
    // Removes the aruv/chat line, which only the bound run has, so that both runs compare with the
    // same list.
    if (chat) forwarded.erase(forwarded.begin());
    EXPECT_EQ(forwarded, (std::vector<std::string>{
                             R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_tabs"}})",
                             R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"reason":"Esc","requestId":1}})",
                             R"({"id":2,"jsonrpc":"2.0","method":"ping"})"}));
  }
}

TEST(Relay, NoHostListening) {
  uint16_t port;
  {
    // The probe goes out of scope before the relay runs, leaving a port number with no listener
    // behind it.
    auto probe = platform::Listener::bind_loopback(0).value();
    port = probe.port();
  }
  StringReader agent_in("");
  RecordingWriter agent_out;
  Status relayed = relay_session({port, kToken, std::nullopt, std::nullopt}, agent_in, agent_out);
  ASSERT_FALSE(relayed.ok());
  // rfind with position 0 tests for a prefix, so whatever detail follows the advice is left open.
  EXPECT_EQ(relayed.error().message.rfind("Open the Aruv Browser extension in your Chrome profile and connect it. ", 0),
            0u)
      << relayed.error().message;
}

}  // namespace
}  // namespace aruv
