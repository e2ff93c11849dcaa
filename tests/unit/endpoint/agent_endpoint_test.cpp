/*
 * Runs serve_connection over a real loopback socket, with the test playing both the agent and the
 * browser extension. Requests sent on the client socket pass through the bridge and show up as
 * frames in a recording writer; reply() answers them, and the result travels back to receive(). A
 * test must authenticate before it sends requests, and finish() yields the status the host side
 * ended with.
 */
#include <gtest/gtest.h>

#include <future>

#include "auth/handshake.h"
#include "wire/json_line.h"
#include "endpoint/agent_endpoint.h"
#include "support/streams.h"

namespace aruv {
namespace {

using namespace std::chrono_literals;
using testing::RecordingWriter;
using testing::StringReader;

const InstallationToken kToken{std::string(48, 't')};

// A host connection served by the real serve_connection, and the agent side of it.
struct Served {
  // Members are built in the order they are declared, and output, bridge and the accepting task
  // each need earlier ones. Port 0 lets the system pick a free port.
  Served() : output(extension), bridge(output, {10s, [](auto&) {}}), listener(platform::Listener::bind_loopback(0).value()) {
    // serve_connection blocks until the session ends, so it runs beside the test. The task holds a
    // pointer to this object, which therefore must not move.
    served = std::async(std::launch::async, [this] {
      auto socket = listener.accept();
      return socket ? serve_connection(std::move(socket).value(), kToken, bridge, threads) : Status(socket.error());
    });
    client.emplace(platform::Socket::connect_loopback(listener.port(), std::chrono::seconds(5)).value());
    // A host that never answers then fails the test instead of hanging it.
    EXPECT_TRUE(client->set_read_timeout(std::chrono::seconds(10)).ok());
    reader_handle.emplace(client->share());
    in.emplace(*reader_handle);
  }
  Status authenticate(const InstallationToken& token = kToken) { return authenticate_client_side(*in, *client, token, client_view(*client)); }
  void send(const std::string& line) { ASSERT_TRUE(client->write_all(line + "\n").ok()); }
  std::string receive() {
    auto line = read_json_line(*in, kMaxResponseLine);
    return line && *line ? dump_json(**line) : "<none>";
  }
  // Ends the agent side and returns what serve_connection returned.
  Status finish() {
    (void)client->shutdown_both();
    // Undone in reverse of the constructor, since the reader is built on the shared handle. The
    // future can be read once, so finish() may be called once.
    in.reset();
    reader_handle.reset();
    client.reset();
    return served.get();
  }
  // Waits for the frame at this zero-based index and answers with that frame's own id, which ties
  // the reply to the waiting call.
  void reply(size_t index, Json result) {
    Json command = parse_json(extension.wait_frames(index + 1)[index]).value();
    ASSERT_TRUE(bridge.handle_reply(Json{{"id", command["id"]}, {"result", result}}).ok());
  }

  RecordingWriter extension;
  NativeOutput output;
  BrowserBridge bridge;
  platform::Listener listener;
  ThreadGroup threads;  // the handshake watchdog's
  // Destroying this future waits for the task. The client members below are destroyed first, so a
  // test that returns early has closed its side by then.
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
  // The session does not end cleanly until the disconnect is answered, so finish() waits on
  // another thread while this one replies.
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
  // Binding to a chat replaces the random session with "chat-c_1" and adds the turn id to later
  // frames.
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
    // The client reports the failed authentication; the host sees just a peer that left.
    EXPECT_EQ(served.error().message, "Peer disconnected during authentication");
  }
  {
    Served s;
    ASSERT_TRUE(s.authenticate().ok());
    // The token is right here, but the dot makes the chat id invalid.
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
  // 83 bytes, which would take over a minute at one a second.
  const std::string hello = R"({"client_nonce":")" + std::string(64, 'a') + "\"}";
  auto start = std::chrono::steady_clock::now();
  size_t sent = 0;
  // The wait both sets the pace and notices when the host has given up.
  while (sent < hello.size() && s.served.wait_for(1s) != std::future_status::ready) {
    if (!s.client->write_all(hello.substr(sent++, 1)).ok()) break;
  }
  ASSERT_EQ(s.served.wait_for(5s), std::future_status::ready) << "the handshake was never cut";
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Slightly under five seconds, because the host may have accepted before the clock here was
  // started.
  EXPECT_GE(elapsed, 4500ms);
  EXPECT_LT(sent, hello.size());  // cut while the client was still dripping
  EXPECT_FALSE(s.served.get().ok());
  EXPECT_EQ(s.receive(), "<none>");
}

}  // namespace
}  // namespace aruv
