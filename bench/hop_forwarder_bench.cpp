// The baseline for bench/mcp_roundtrip.mjs: the same process hops as the MCP path (agent pipe,
// loopback TCP, native-messaging pipe) with nothing but byte forwarding on each hop: no JSON,
// no handshake, no threads.
//   hop_forwarder_bench relay PORT   stdin lines -> TCP -> reply line -> stdout
//   hop_forwarder_bench host         prints its port on stderr; TCP line -> native frame on
//                                    stdout -> frame from stdin -> line back on TCP
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/socket.h"
#include "platform/stdio.h"
#include "util/io.h"

using namespace aruv;

namespace {

int relay(uint16_t port) {
  auto socket = platform::Socket::connect_loopback(port, std::chrono::seconds(5));
  if (!socket) return 1;
  auto reader_handle = socket->share();
  BufferedReader from_host(reader_handle);
  BufferedReader in(platform::stdin_reader());
  Writer& out = platform::stdout_writer();
  for (;;) {
    std::string line;
    auto got = in.read_line(line, 16 * 1024 * 1024);
    if (!got || *got == 0) return 0;
    if (!socket->write_all(line)) return 1;
    std::string reply;
    auto back = from_host.read_line(reply, 16 * 1024 * 1024);
    if (!back || *back == 0) return 1;
    if (!out.write_all(reply) || !out.flush()) return 1;
  }
}

int host() {
  auto listener = platform::Listener::bind_loopback(0);
  if (!listener) return 1;
  std::string port = std::to_string(listener->port()) + "\n";
  (void)platform::stderr_writer().write_all(port);
  auto socket = listener->accept();
  if (!socket) return 1;
  auto reader_handle = socket->share();
  BufferedReader from_relay(reader_handle);
  BufferedReader in(platform::stdin_reader());
  Writer& out = platform::stdout_writer();
  for (;;) {
    std::string line;
    auto got = from_relay.read_line(line, 16 * 1024 * 1024);
    if (!got || *got == 0) return 0;
    line.pop_back();
    uint32_t n = static_cast<uint32_t>(line.size());
    char header[4] = {char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24 & 0xFF)};
    if (!out.write_all(std::string(header, 4) + line) || !out.flush()) return 1;
    unsigned char size[4];
    if (!in.read_exact(reinterpret_cast<char*>(size), 4)) return 1;
    uint32_t m = size[0] | size[1] << 8 | size[2] << 16 | uint32_t(size[3]) << 24;
    std::string body(m, '\0');
    if (!in.read_exact(body.data(), m)) return 1;
    body.push_back('\n');
    if (!socket->write_all(body)) return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::init_process_io();
  if (argc == 3 && std::strcmp(argv[1], "relay") == 0) return relay(static_cast<uint16_t>(std::atoi(argv[2])));
  if (argc == 2 && std::strcmp(argv[1], "host") == 0) return host();
  std::fprintf(stderr, "usage: hop_forwarder_bench relay PORT | host\n");
  return 1;
}
