/*
 * Runs both ends of a four-message handshake over JSON lines. The client sends a nonce; the host
 * answers with its own nonce and a proof; the client checks that proof and sends its own; the host
 * checks it and confirms. Both sides compute the expected proof with compute_proof and compare it
 * with the received one. The two authenticate functions mirror each other, so a change to a
 * message or to the order in one needs the same change in the other.
 */
#include "auth/handshake.h"

#include <optional>

#include "util/text.h"
#include "wire/json_line.h"

namespace aruv {
namespace {

// Both processes must agree on these bytes; changing them breaks every installed relay.
constexpr std::string_view kProtocolLabel = "aruv-browser-mcp";  // 16 bytes
// The role is part of the MAC input so that the two proofs of one connection differ; otherwise the
// host's proof could be echoed back as the client's.
constexpr std::string_view kHostRole = "host";                   // 4 bytes
constexpr std::string_view kClientRole = "client";               // 6 bytes
static_assert(kProtocolLabel.size() == 16 && kHostRole.size() == 4 && kClientRole.size() == 6);

const char* const kDisconnected = "Peer disconnected during authentication";
const char* const kInvalid = "Invalid authentication handshake";

std::string to_hex(const platform::Digest256& bytes) { return hex_encode(bytes.data(), bytes.size()); }

// Compares a received hex proof with the expected bytes without an early exit.
bool proof_matches(const std::string& received_hex, const platform::Digest256& expected) {
  // Needs 64 valid hex digits, which hex_member has checked. Differences are gathered with OR, so
  // a later match cannot hide an earlier mismatch: "a3" gives 10 << 4 | 3 = 163, and XOR with an
  // expected 0xa3 leaves 0.
  unsigned diff = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    int hi = hex_digit_value(received_hex[2 * i]);
    int lo = hex_digit_value(received_hex[2 * i + 1]);
    diff |= static_cast<unsigned>((hi << 4 | lo) ^ expected[i]);
  }
  return diff == 0;
}

// The next handshake line; end of input is the peer leaving. With `foreign`, anything else that
// is no line of JSON marks the peer as no host of ours.
Result<Json> read_message(BufferedReader& reader, bool foreign = false) {
  auto line = read_json_line(reader, kMaxHandshakeLine);
  if (!line) {
    if (!foreign) return std::move(line).take_error();
    return Error(line.error().message, ErrorCode::NotOurHost);
  }
  // A peer that hangs up is not marked NotOurHost, even when foreign is set.
  if (!*line) return make_error(kDisconnected);
  return std::move(**line);
}

// The ports as two big-endian 16-bit numbers, client first.
std::string port_bytes(const ConnectionPorts& ports) {
  // Client port 50000 and host port 8765 give the bytes C3 50 22 3D. The explicit length below
  // keeps zero bytes, such as the high byte of port 80.
  const char bytes[4] = {static_cast<char>(ports.client >> 8), static_cast<char>(ports.client & 0xff),
                         static_cast<char>(ports.host >> 8), static_cast<char>(ports.host & 0xff)};
  return std::string(bytes, sizeof bytes);
}

// A member that must be a 64-digit hex string.
std::optional<std::string> hex_member(const Json& message, const char* key) {
  const std::string* value = string_member(message, key);
  if (!value || !is_hex64(*value)) return std::nullopt;
  return *value;
}

}  // namespace

bool is_hex64(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (hex_digit_value(c) < 0) return false;
  }
  return true;
}

// The two views swap local and peer, so both ends of a direct connection build the same pair: a
// relay on 50000 connected to 8765 yields {50000, 8765} on either side.
ConnectionPorts client_view(const platform::Socket& socket) { return {socket.local_port(), socket.peer_port()}; }
ConnectionPorts host_view(const platform::Socket& socket) { return {socket.peer_port(), socket.local_port()}; }

Result<platform::Digest256> compute_proof(const InstallationToken& token, ProofRole role, const std::string& client_nonce,
                                          const std::string& host_nonce, const ConnectionPorts& ports) {
  // The nonces go in as their 64 hex characters, not decoded, so a change of letter case changes
  // the proof. Their fixed length keeps the field boundaries unambiguous without separators.
  std::string message;
  message.reserve(16 + 6 + 128 + 4);
  message.append(kProtocolLabel);
  message.append(role == ProofRole::Host ? kHostRole : kClientRole);
  message.append(client_nonce);
  message.append(host_nonce);
  message.append(port_bytes(ports));
  return platform::hmac_sha256(token.bytes, message);
}

Status authenticate_host_side(BufferedReader& reader, Writer& writer, const InstallationToken& token,
                              const ConnectionPorts& ports) {
  auto first = read_message(reader);
  ARUV_TRY(first);
  auto client_nonce = hex_member(*first, "client_nonce");
  if (!client_nonce) return make_error(kInvalid);

  // A fresh nonce for each handshake means a client proof recorded from an earlier one does not
  // match here.
  auto host_nonce = random_hex();
  ARUV_TRY(host_nonce);
  auto host_proof = compute_proof(token, ProofRole::Host, *client_nonce, *host_nonce, ports);
  ARUV_TRY(host_proof);
  // The port only helps a relay that meets a forwarder say so; the proof is what counts.
  Json second = {{"host_nonce", *host_nonce}, {"port", ports.host}, {"proof", to_hex(*host_proof)}};
  ARUV_TRY(write_json_line(writer, second));

  auto third = read_message(reader);
  ARUV_TRY(third);
  auto client_proof = hex_member(*third, "proof");
  if (!client_proof) return make_error(kInvalid);
  auto expected = compute_proof(token, ProofRole::Client, *client_nonce, *host_nonce, ports);
  ARUV_TRY(expected);
  // No refusal message is sent; the client learns of it when its last read fails.
  if (!proof_matches(*client_proof, *expected)) return make_error("Authentication failed", ErrorCode::CredentialsRefused);

  return write_json_line(writer, Json{{"authenticated", true}});
}

Status authenticate_client_side(BufferedReader& reader, Writer& writer, const InstallationToken& token,
                                const ConnectionPorts& ports) {
  auto client_nonce = random_hex();
  ARUV_TRY(client_nonce);
  ARUV_TRY(write_json_line(writer, Json{{"client_nonce", *client_nonce}}));

  auto second = read_message(reader, true);
  ARUV_TRY(second);
  auto host_nonce = hex_member(*second, "host_nonce");
  auto host_proof = hex_member(*second, "proof");
  if (!host_nonce || !host_proof) return Error(kInvalid, ErrorCode::NotOurHost);
  auto expected = compute_proof(token, ProofRole::Host, *client_nonce, *host_nonce, ports);
  ARUV_TRY(expected);
  // Checked before our own proof is computed, so a peer that fails here receives none from us.
  if (!proof_matches(*host_proof, *expected)) {
    // A host that listens on another port answered through whatever holds ours.
    const Json* port = member(*second, "port");
    // Compared as 64-bit values, because narrowing would make 74301 look like 8765. A missing or
    // non-numeric port falls through to the credentials error.
    if (port && port->is_number_unsigned() && port->get<uint64_t>() != ports.host) {
      return Error("it passed the handshake on to port " + std::to_string(port->get<uint64_t>()), ErrorCode::NotOurHost);
    }
    return make_error("Authentication failed", ErrorCode::CredentialsRefused);
  }

  auto client_proof = compute_proof(token, ProofRole::Client, *client_nonce, *host_nonce, ports);
  ARUV_TRY(client_proof);
  ARUV_TRY(write_json_line(writer, Json{{"proof", to_hex(*client_proof)}}));

  auto fourth = read_message(reader);
  // The host's proof has already matched, so a failed read here is taken as the host refusing
  // ours.
  if (!fourth) return make_error(fourth.error().message, ErrorCode::CredentialsRefused);
  const Json* accepted = member(*fourth, "authenticated");
  // The type is tested first because get<bool> throws on a value of another type.
  if (!accepted || !accepted->is_boolean() || !accepted->get<bool>())
    return make_error("Host did not accept credentials", ErrorCode::CredentialsRefused);
  return {};
}

}  // namespace aruv
