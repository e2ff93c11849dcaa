#include <gtest/gtest.h>

#include <future>

#include "auth/handshake.h"
#include "wire/json_line.h"
#include "endpoint/agent_endpoint.h"
#include "endpoint/relay.h"
#include "support/streams.h"

namespace aruv {
namespace {

using namespace std::chrono_literals;
using testing::RecordingWriter;
using testing::StringReader;

const InstallationToken kToken{std::string(48, 't')};

// A host connection served by the real serve_connection, and the agent side of it.
struct Served {
  Served() : output(extension), bridge(output, {10s, [](auto&) {}}), listener(platform::Listener::bind_loopback(0).value()) {
    served = std::async(std::launch::async, [this] {
      auto socket = listener.accept();
      return socket ? serve_connection(std::move(socket).value(), kToken, bridge, threads) : Status(socket.error());
    });
    client.emplace(platform::Socket::connect_loopback(listener.port(), std::chrono::seconds(5)).value());
    EXPECT_TRUE(client->set_read_timeout(std::chrono::seconds(10)).ok());
    reader_handle.emplace(client->share());
    in.emplace(*reader_handle);
  }
  Status authenticate(const InstallationToken& token = kToken) { return authenticate_client_side(*in, *client, token); }
  void send(const std::string& line) { ASSERT_TRUE(client->write_all(line + "\n").ok()); }
  std::string receive() {
    auto line = read_json_line(*in, kMaxResponseLine);
    return line && *line ? dump_json(**line) : "<none>";
  }
  // Ends the agent side and returns what serve_connection returned.
  Status finish() {
    (void)client->shutdown_both();
    in.reset();
    reader_handle.reset();
    client.reset();
    return served.get();
  }
  void reply(size_t index, Json result) {
    Json command = parse_json(extension.wait_frames(index + 1)[index]).value();
    ASSERT_TRUE(bridge.handle_reply(Json{{"id", command["id"]}, {"result", result}}).ok());
  }

  RecordingWriter extension;
  NativeOutput output;
  BrowserBridge bridge;
  platform::Listener listener;
  ThreadGroup threads;  // the handshake watchdog's
  std::future<Status> served;
  std::optional<platform::Socket> client, reader_handle;
  std::optional<BufferedReader> in;
};

TEST(ServeConnection, UnboundSessionEndsWithOneDisconnect) {
  Served s;
  ASSERT_TRUE(s.authenticate().ok());
  s.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_tabs"}})");
  s.reply(0, Json{{"content", Json::array()}});
  EXPECT_EQ(s.receive(), R"({"id":1,"jsonrpc":"2.0","result":{"content":[]}})");
  auto finished = std::async(std::launch::async, [&] { return s.finish(); });
  s.reply(1, Json::object());  // the extension acknowledges the disconnect
  EXPECT_TRUE(finished.get().ok());
  auto frames = s.extension.frames();
  ASSERT_EQ(frames.size(), 2u);
  Json call = parse_json(frames[0]).value(), bye = parse_json(frames[1]).value();
  EXPECT_TRUE(is_hex64(call["session"]));
  EXPECT_EQ(dump_json(bye), R"({"args":{},"id":2,"name":"disconnect","session":")" + call["session"].get<std::string>() + "\"}");
}

TEST(ServeConnection, ChatBoundSessionSendsNoDisconnect) {
  Served s;
  ASSERT_TRUE(s.authenticate().ok());
  s.send(R"({"jsonrpc":"2.0","method":"aruv/chat","params":{"chat":"c_1","turnId":"t-9"}})");
  s.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"close_tab","arguments":{"tab":"x"}}})");
  s.reply(0, Json::object());
  EXPECT_EQ(s.receive(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_TRUE(s.finish().ok());
  auto frames = s.extension.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], R"({"args":{"tab":"x"},"id":1,"name":"close_tab","session":"chat-c_1","turnId":"t-9"})");
}

TEST(ServeConnection, RefusedPeersReachNothing) {
  {
    Served s;
    Status client = s.authenticate(InstallationToken{std::string(48, 'w')});
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error().message, "Authentication failed");
    Status served = s.finish();
    ASSERT_FALSE(served.ok());
    EXPECT_EQ(served.error().message, "Peer disconnected during authentication");
  }
  {
    Served s;
    ASSERT_TRUE(s.authenticate().ok());
    s.send(R"({"jsonrpc":"2.0","method":"aruv/chat","params":{"chat":"c.1"}})");
    EXPECT_EQ(s.receive(), "<none>");  // the host closed the connection
    Status served = s.finish();
    ASSERT_FALSE(served.ok());
    EXPECT_EQ(served.error().message, "Invalid browser chat id");
    EXPECT_TRUE(s.extension.frames().empty());  // no "disconnect" either
  }
}

TEST(ServeConnection, SlowDripHandshakeIsCutAtFiveSeconds) {
  // One byte a second keeps every socket read within its own time-out; only the watchdog,
  // which counts from accept, ends the handshake.
  Served s;
  const std::string hello = R"({"client_nonce":")" + std::string(64, 'a') + "\"}";
  auto start = std::chrono::steady_clock::now();
  size_t sent = 0;
  while (sent < hello.size() && s.served.wait_for(1s) != std::future_status::ready) {
    if (!s.client->write_all(hello.substr(sent++, 1)).ok()) break;
  }
  ASSERT_EQ(s.served.wait_for(5s), std::future_status::ready) << "the handshake was never cut";
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 4500ms);
  EXPECT_LT(sent, hello.size());  // cut while the client was still dripping
  EXPECT_FALSE(s.served.get().ok());
  EXPECT_EQ(s.receive(), "<none>");
}

// A hand-driven host for the relay: authenticates, then records and answers lines.
struct FakeHost {
  FakeHost() : listener(platform::Listener::bind_loopback(0).value()) {}
  std::future<std::vector<std::string>> serve(std::function<std::optional<std::string>(const Json&)> answer) {
    return std::async(std::launch::async, [this, answer] {
      std::vector<std::string> seen;
      auto socket = listener.accept().value();
      auto reader = socket.share();
      BufferedReader in(reader);
      if (!authenticate_host_side(in, socket, kToken)) return seen;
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
  EXPECT_EQ(agent_out.data(), R"({"id":1,"jsonrpc":"2.0","result":{"echo":"initialize"}})" "\n"
                              R"({"id":"b","jsonrpc":"2.0","result":{"echo":"tools/list"}})" "\n");
  EXPECT_EQ(seen.get(), (std::vector<std::string>{
                            R"({"jsonrpc":"2.0","method":"aruv/chat","params":{"chat":"chat-x","turnId":"t1"}})",
                            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{}})",
                            R"({"id":"b","jsonrpc":"2.0","method":"tools/list"})"}));
}

TEST(Relay, UploadRefusalIsAnsweredLocally) {
  // The test process runs without ARUV_BROWSER_UPLOAD_ROOTS, so uploads are off.
  FakeHost host;
  auto seen = host.serve([](const Json& m) -> std::optional<std::string> {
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
    return head + std::string(total - head.size() - 3, 'r') + "\"}";
  };
  for (size_t total : {limit, limit + 1}) {
    FakeHost host;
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
  StringReader agent_in(R"({"jsonrpc":"2.0","id":1,"method":"ping","p":")" + std::string(1024 * 1024, 'p') + "\"}\n");
  RecordingWriter agent_out;
  Status relayed = relay_session({host.listener.port(), kToken, std::nullopt, std::nullopt}, agent_in, agent_out);
  ASSERT_FALSE(relayed.ok());
  EXPECT_EQ(relayed.error().message, "Incomplete or oversized message");
  EXPECT_TRUE(seen.get().empty());
}

TEST(Relay, NoHostListening) {
  uint16_t port;
  {
    auto probe = platform::Listener::bind_loopback(0).value();
    port = probe.port();
  }
  StringReader agent_in("");
  RecordingWriter agent_out;
  Status relayed = relay_session({port, kToken, std::nullopt, std::nullopt}, agent_in, agent_out);
  ASSERT_FALSE(relayed.ok());
  EXPECT_EQ(relayed.error().message.rfind("Open the Aruv Browser extension in your Chrome profile and connect it. ", 0),
            0u)
      << relayed.error().message;
}

}  // namespace
}  // namespace aruv
