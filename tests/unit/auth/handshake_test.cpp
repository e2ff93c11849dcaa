/*
 * Checks the handshake in which client and host prove to each other that they hold the same token.
 * The client sends a nonce, the host answers with its own nonce and a proof, the client returns
 * its proof, and the host confirms. Each proof is an HMAC over the role, both nonces and both
 * ports, so the two ends must agree on all of them. The first tests run one side against scripted
 * input and inspect what it wrote. Later ones join both sides over loopback sockets, and the last
 * puts a forwarder between them.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "auth/handshake.h"
#include "wire/json_line.h"
#include "platform/crypto.h"
#include "platform/socket.h"
#include "support/streams.h"

namespace aruv {
namespace {

using testing::RecordingWriter;
using testing::StringReader;

// Writes each byte as two lowercase digits, high half first: 0xBA gives k[11] and k[10], "ba". A
// 32-byte digest becomes 64 characters, the form in which proofs are sent.
std::string hex(const platform::Digest256& d) {
  static const char k[] = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned, since a signed char of 0x80 or more would give a negative index
  // after the shift.
  for (unsigned char b : d) out += {k[b >> 4], k[b & 15]};
  return out;
}

TEST(Crypto, MatchesPublishedVectors) {
  EXPECT_EQ(hex(platform::sha256("abc").value()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(platform::sha256("").value()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // RFC 4231 cases 2 and 6 (a 131-byte key, hashed before use).
  EXPECT_EQ(hex(platform::hmac_sha256("Jefe", "what do ya want for nothing?").value()),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hex(platform::hmac_sha256(std::string(131, '\xaa'),
                                      "Test Using Larger Than Block-Size Key - Hash Key First")
                    .value()),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

const InstallationToken kToken{std::string(40, 'k')};
const InstallationToken kOtherToken{std::string(40, 'x')};
const std::string kNonce(64, 'a');
// The client's port comes first, then the host's. The host announces the second one in its reply.
const ConnectionPorts kPorts{40000, 47831};

TEST(Proof, DependsOnRoleNoncesAndToken) {
  // The reference proof. Each comparison below changes a single input, so a failure names the
  // input that the proof ignores.
  auto base = compute_proof(kToken, ProofRole::Host, kNonce, kNonce, kPorts).value();
  EXPECT_NE(base, compute_proof(kToken, ProofRole::Client, kNonce, kNonce, kPorts).value());
  EXPECT_NE(base, compute_proof(kOtherToken, ProofRole::Host, kNonce, kNonce, kPorts).value());
  // 'A' and 'a' are the same hex digit, yet the proofs must differ: the nonce enters as its
  // characters, not as decoded bytes.
  EXPECT_NE(base, compute_proof(kToken, ProofRole::Host, std::string(64, 'A'), kNonce, kPorts).value());
  EXPECT_NE(base, compute_proof(kToken, ProofRole::Host, kNonce, std::string(64, 'b'), kPorts).value());
  // Bound to the connection: either port changes it.
  EXPECT_NE(base, compute_proof(kToken, ProofRole::Host, kNonce, kNonce, {40001, 47831}).value());
  EXPECT_NE(base, compute_proof(kToken, ProofRole::Host, kNonce, kNonce, {40000, 47832}).value());
  // The message is label + role + both nonces + both ports (big-endian, client first), no separators.
  const std::string ports = {static_cast<char>(40000 >> 8), static_cast<char>(40000 & 0xff), static_cast<char>(47831 >> 8),
                             static_cast<char>(47831 & 0xff)};
  // Rebuilds the message by hand to pin its byte layout, which both ends must share. The role text
  // "host" follows the label directly. Port 40000 is 0x9C40 and gives the bytes 9C 40; 47831 is
  // 0xBAD7 and gives BA D7.
  EXPECT_EQ(base, platform::hmac_sha256(kToken.bytes, "aruv-browser-mcphost" + kNonce + kNonce + ports).value());
}

// The outcome together with all the bytes the host sent, so a test can tell a refusal before the
// reply from one after it.
struct HostRun {
  Status status;
  std::string written;
};

// The input is everything the client will ever send. Where it ends, the host sees a closed
// connection, which is how the tests play a peer that leaves early.
HostRun run_host(const std::string& input) {
  StringReader source(input);
  BufferedReader reader(source);
  RecordingWriter writer;
  Status s = authenticate_host_side(reader, writer, kToken, kPorts);
  return {s, writer.data()};
}

TEST(HostHandshake, RejectsBadFirstMessages) {
  struct Case {
    std::string input;
    std::string error;
  } cases[] = {
      {"", "Peer disconnected during authentication"},
      {R"({"client_nonce":")" + std::string(63, 'a') + "\"}\n", "Invalid authentication handshake"},
      {R"({"client_nonce":")" + std::string(63, 'a') + "g\"}\n", "Invalid authentication handshake"},
      {R"({"client_nonce":")" + std::string(65, 'a') + "\"}\n", "Invalid authentication handshake"},
      {R"({"nonce":")" + kNonce + "\"}\n", "Invalid authentication handshake"},
      {R"({"client_nonce":7})" "\n", "Invalid authentication handshake"},
      {"[\"" + kNonce + "\"]\n", "Invalid authentication handshake"},
      {R"({"client_nonce":")" + kNonce + "\"}", "Incomplete or oversized message"},
      {R"({"client_nonce":")" + kNonce + "\",\"pad\":\"" + std::string(430, ' ') + "\"}\n",
       "Incomplete or oversized message"},
  };
  // The nonces fail by being one short, holding a "g", or being one too long; other rows have a
  // wrong key, type or outer shape. The last two hold a valid nonce and fail on framing alone: one
  // lacks its newline, the other is 523 bytes long with it.
  for (const auto& c : cases) {
    auto run = run_host(c.input);
    ASSERT_FALSE(run.status.ok()) << c.input;
    EXPECT_EQ(run.status.error().message, c.error) << c.input;
    // A refused first message gets no answer at all, so the peer receives neither a nonce nor a
    // proof.
    EXPECT_EQ(run.written, "") << c.input;
  }
}

TEST(HostHandshake, AnswersNonceThenRefusesBadProofs) {
  const std::string hello = R"({"client_nonce":")" + kNonce + "\"}\n";
  struct Case {
    std::string third;
    std::string error;
  } cases[] = {
      {"", "Peer disconnected during authentication"},
      {R"({"proof":"xyz"})" "\n", "Invalid authentication handshake"},
      {R"({"proof":")" + std::string(64, '0') + "\"}\n", "Authentication failed"},
  };
  for (const auto& c : cases) {
    // Both client messages are supplied at once, although a real client would wait for the reply
    // between them. This works because the host takes one line at a time. "xyz" fails as
    // malformed, while 64 zeros have the right form and fail only when compared.
    auto run = run_host(hello + c.third);
    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.error().message, c.error);
    // Message 2 went out, message 4 did not.
    Json reply = parse_json(run.written).value();
    EXPECT_TRUE(is_hex64(reply["host_nonce"].get<std::string>()));
    // The host picks its nonce inside the call, so the expected proof has to be computed from the
    // one found in the reply.
    std::string expected = hex(compute_proof(kToken, ProofRole::Host, kNonce, reply["host_nonce"], kPorts).value());
    EXPECT_EQ(reply["proof"], expected);
    EXPECT_EQ(reply["port"], kPorts.host);
    EXPECT_EQ(run.written.find("authenticated"), std::string::npos);
    EXPECT_EQ(run.written.find(kToken.bytes), std::string::npos);
  }
}

// Runs the client against answers fixed in advance. The client picks its nonce during the call, so
// no scripted proof can match it, and this helper serves only failing cases. Pass a pointer to see
// what the client sent.
Status run_client(const std::string& input, std::string* written = nullptr) {
  StringReader source(input);
  BufferedReader reader(source);
  RecordingWriter writer;
  Status s = authenticate_client_side(reader, writer, kToken, kPorts);
  if (written) *written = writer.data();
  return s;
}

TEST(ClientHandshake, RejectsBadHostMessages) {
  // A fragment that starts with the quote closing the nonce string and ends after the proof's own
  // quote. Each row then adds either the closing brace or a port.
  const std::string bad_proof = R"(","proof":")" + std::string(64, 'f') + "\"";
  struct Case {
    std::string input;
    std::string error;
    ErrorCode code;  // NotOurHost: no host of ours answers so, whatever its token
  } cases[] = {
      {"", "Peer disconnected during authentication", ErrorCode::None},
      {R"({"host_nonce":")" + kNonce + "\"}\n", "Invalid authentication handshake", ErrorCode::NotOurHost},
      {R"({"proof":")" + kNonce + "\"}\n", "Invalid authentication handshake", ErrorCode::NotOurHost},
      {"HTTP/1.1 400 Bad Request\r\n", "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'H'", ErrorCode::NotOurHost},
      {std::string(600, 'x'), "Incomplete or oversized message", ErrorCode::NotOurHost},
      {R"({"host_nonce":")" + kNonce + bad_proof + "}\n", "Authentication failed", ErrorCode::CredentialsRefused},
      {R"({"host_nonce":")" + kNonce + bad_proof + ",\"port\":47831}\n", "Authentication failed", ErrorCode::CredentialsRefused},
      // A host on another port, reached through whatever holds ours.
      {R"({"host_nonce":")" + kNonce + bad_proof + ",\"port\":47832}\n", "it passed the handshake on to port 47832",
       ErrorCode::NotOurHost},
  };
  // The rows also fix which error wins. A wrong proof with no port, or with the expected port,
  // means refused credentials. With port 47832 the same wrong proof is reported as a different
  // host, so the port mismatch takes precedence. The HTTP row expects the JSON parser's own
  // message, which makes it sensitive to a change of that library.
  for (const auto& c : cases) {
    std::string written;
    Status s = run_client(c.input, &written);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, c.error);
    EXPECT_EQ(s.error().code, c.code) << c.error;
    // Only message 1 went out; a failed host proof is never answered with ours.
    EXPECT_EQ(written.find("proof"), std::string::npos);
    EXPECT_EQ(written.find(kToken.bytes), std::string::npos);
  }
}

// Both ends over a real loopback connection.
struct SocketPair {
  SocketPair() {
    auto listener = platform::Listener::bind_loopback(0).value();
    // Accepting runs on another thread while this one connects. Port 0 lets the system choose a
    // free port, which the client then reads from the listener.
    auto accepted = std::async(std::launch::async, [&] { return listener.accept(); });
    client.emplace(platform::Socket::connect_loopback(listener.port(), std::chrono::seconds(5)).value());
    host.emplace(accepted.get().value());
    for (auto* s : {&*client, &*host}) {
      // The limits turn a side that stops answering into an error, so a broken handshake fails the
      // test instead of hanging it.
      EXPECT_TRUE(s->set_read_timeout(std::chrono::seconds(5)).ok());
      EXPECT_TRUE(s->set_write_timeout(std::chrono::seconds(10)).ok());
    }
  }
  // Optional because the sockets are made in the constructor's body, and so that a test can close
  // one end early with reset().
  std::optional<platform::Socket> client, host;
};

TEST(Handshake, BothSidesAgreeOverASocket) {
  SocketPair pair;
  // The host needs its own thread because each side blocks while it waits for the other's message.
  // The future is declared after the pair, so it is destroyed first and waits for the task while
  // the sockets still exist.
  auto host = std::async(std::launch::async, [&] {
    BufferedReader in(*pair.host);
    return authenticate_host_side(in, *pair.host, kToken, host_view(*pair.host));
  });
  BufferedReader in(*pair.client);
  // Each end derives the ports from its own socket. The handshake can succeed only if client_view
  // and host_view arrive at the same pair in the same order.
  Status client = authenticate_client_side(in, *pair.client, kToken, client_view(*pair.client));
  EXPECT_TRUE(client.ok()) << client.error().message;
  Status host_status = host.get();
  EXPECT_TRUE(host_status.ok());
}

TEST(Handshake, DifferentTokensFailOnTheClientBeforeItProvesAnything) {
  SocketPair pair;
  auto host = std::async(std::launch::async, [&] {
    BufferedReader in(*pair.host);
    return authenticate_host_side(in, *pair.host, kOtherToken, host_view(*pair.host));
  });
  BufferedReader in(*pair.client);
  Status client = authenticate_client_side(in, *pair.client, kToken, client_view(*pair.client));
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error().message, "Authentication failed");
  // The installer's check tells a token mismatch from other failures by this code.
  EXPECT_EQ(client.error().code, ErrorCode::CredentialsRefused);
  // The host is still waiting for the client's proof. Without this close it would sit until its
  // read timeout and not report a disconnect.
  pair.client.reset();  // the relay exits, closing the connection
  Status host_status = host.get();
  ASSERT_FALSE(host_status.ok());
  EXPECT_EQ(host_status.error().message, "Peer disconnected during authentication");
}

TEST(Handshake, UppercaseNonceIsUsedAsReceived) {
  SocketPair pair;
  auto host = std::async(std::launch::async, [&] {
    BufferedReader in(*pair.host);
    return authenticate_host_side(in, *pair.host, kToken, host_view(*pair.host));
  });
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  BufferedReader in(*pair.client);
  // The client's part is played by hand here, because authenticate_client_side offers no way to
  // choose the nonce.
  ASSERT_TRUE(write_json_line(*pair.client, Json{{"client_nonce", upper}}).ok());
  Json second = read_json_line(in, 512).value().value();
  std::string host_nonce = second["host_nonce"];
  // Computed with the uppercase text. A host that lowercased the nonce first would send a
  // different proof.
  EXPECT_EQ(second["proof"], hex(compute_proof(kToken, ProofRole::Host, upper, host_nonce, client_view(*pair.client)).value()));
  ASSERT_TRUE(
      write_json_line(*pair.client, Json{{"proof", hex(compute_proof(kToken, ProofRole::Client, upper, host_nonce, client_view(*pair.client)).value())}})
          .ok());
  EXPECT_EQ(dump_json(read_json_line(in, 512).value().value()), R"({"authenticated":true})");
  EXPECT_TRUE(host.get().ok());
}

TEST(Handshake, ClientNeedsExactlyTrue) {
  // A host that proves itself but answers message 3 with something other than true.
  for (std::string last : {R"({"authenticated":false})", R"({"authenticated":"true"})", R"({})"}) {
    SocketPair pair;
    // This host knows the token and sends a correct proof, so the client gets as far as the final
    // message. It returns whether the client's proof was correct too, which shows that only the
    // last answer caused the failure.
    auto fake_host = std::async(std::launch::async, [&] {
      BufferedReader in(*pair.host);
      Json hello = read_json_line(in, 512).value().value();
      std::string client_nonce = hello["client_nonce"];
      std::string host_nonce(64, 'c');
      (void)write_json_line(*pair.host, Json{{"host_nonce", host_nonce},
                                             {"proof", hex(compute_proof(kToken, ProofRole::Host, client_nonce,
                                                                         host_nonce, host_view(*pair.host)).value())}});
      // Waits for the client's proof before answering, which keeps the messages in their real
      // order.
      Json proof = read_json_line(in, 512).value().value();
      (void)pair.host->write_all(last + "\n");
      return proof["proof"].get<std::string>() ==
             hex(compute_proof(kToken, ProofRole::Client, client_nonce, host_nonce, host_view(*pair.host)).value());
    });
    BufferedReader in(*pair.client);
    Status s = authenticate_client_side(in, *pair.client, kToken, client_view(*pair.client));
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "Host did not accept credentials");
    EXPECT_TRUE(fake_host.get());
  }
}

// A program on the relay's port that passes the bytes on to a real host on another port, as a
// forwarder left on the default port would: the relay refuses the host's proof and says why, and
// a client that went on anyway would be refused by the host.
class Forwarder {
 public:
  // Listens on a port of its own and serves a single connection in the background. The task uses
  // this object through its pointer, so the object must stay in place until the task ends.
  explicit Forwarder(uint16_t to) : listener_(platform::Listener::bind_loopback(0).value()) {
    done_ = std::async(std::launch::async, [this, to] {
      platform::Socket outer = listener_.accept().value();
      platform::Socket inner = platform::Socket::connect_loopback(to, std::chrono::seconds(5)).value();
      auto pump = [](platform::Socket from, platform::Socket into) {
        char buffer[4096];
        // Copies one direction until a read fails, the stream ends or a write fails. It then shuts
        // down both sockets, which also wakes the pump of the other direction from its blocking
        // read.
        for (;;) {
          auto got = from.read(buffer, sizeof buffer);
          if (!got || *got == 0 || !into.write_all(std::string_view(buffer, *got))) break;
        }
        (void)into.shutdown_both();
        (void)from.shutdown_both();
      };
      // Each direction needs both sockets, so the pumps get shared handles to the same two
      // connections. One runs on a new thread and the other on this one, and the join keeps the
      // task alive until both have stopped.
      std::thread back(pump, inner.share(), outer.share());
      pump(outer.share(), inner.share());
      back.join();
    });
  }
  uint16_t port() const { return listener_.port(); }
  // Returns once both directions have ended, so one end must have closed before the call. It can
  // be called once, because get() uses up the future.
  void wait() { done_.get(); }

 private:
  platform::Listener listener_;
  // Declared after the listener and so destroyed before it. The destructor of a future from
  // std::async waits for the task, which therefore never outlives the listener.
  std::future<void> done_;
};

TEST(Handshake, ARelayedHandshakeFailsOnBothEnds) {
  auto host_listener = platform::Listener::bind_loopback(0).value();
  for (bool client_goes_on : {false, true}) {
    SCOPED_TRACE(client_goes_on ? "a client that sends its proof anyway" : "our relay");
    // A new forwarder for each round, since one serves only a single connection. The host's
    // listener is shared by both rounds.
    Forwarder forwarder(host_listener.port());
    auto host = std::async(std::launch::async, [&] {
      platform::Socket socket = host_listener.accept().value();
      EXPECT_TRUE(socket.set_read_timeout(std::chrono::seconds(5)).ok());
      BufferedReader in(socket);
      // The host sees the connection made by the forwarder, while the client sees its own
      // connection to the forwarder. Their port pairs differ, so their proofs differ even though
      // both use kToken.
      return authenticate_host_side(in, socket, kToken, host_view(socket));
    });
    platform::Socket client = platform::Socket::connect_loopback(forwarder.port(), std::chrono::seconds(5)).value();
    ASSERT_TRUE(client.set_read_timeout(std::chrono::seconds(5)).ok());
    BufferedReader in(client);
    if (!client_goes_on) {
      Status relay = authenticate_client_side(in, client, kToken, client_view(client));
      ASSERT_FALSE(relay.ok());
      EXPECT_EQ(relay.error().code, ErrorCode::NotOurHost);
      EXPECT_EQ(relay.error().message, "it passed the handshake on to port " + std::to_string(host_listener.port()));
      (void)client.shutdown_both();
      // Shutting down the client makes the forwarder close the host's connection as well. The host
      // then reports a disconnect, having never received a proof.
      EXPECT_EQ(host.get().error().message, "Peer disconnected during authentication");
    } else {
      const std::string client_nonce(64, 'd');
      ASSERT_TRUE(write_json_line(client, Json{{"client_nonce", client_nonce}}).ok());
      Json second = read_json_line(in, 512).value().value();
      // The token and both nonces are right, and only the ports come from the client's side of the
      // forwarder. The refusal below therefore rests on the ports alone.
      auto proof = compute_proof(kToken, ProofRole::Client, client_nonce, second["host_nonce"], client_view(client)).value();
      ASSERT_TRUE(write_json_line(client, Json{{"proof", hex(proof)}}).ok());
      Status refused = host.get();
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error().message, "Authentication failed");
      (void)client.shutdown_both();
    }
    // Both branches have shut the client down by now, which lets the pumps finish. Waiting any
    // earlier would block.
    forwarder.wait();
  }
}

}  // namespace
}  // namespace aruv
