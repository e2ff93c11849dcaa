#pragma once
// Mutual proof of the installation token between the relay (client) and the host.
// Neither side ever sends the token: each proves it with an HMAC over both nonces and the
// connection's ports as that side sees them.
#include <cstdint>
#include <string>

#include "auth/token.h"
#include "platform/crypto.h"
#include "platform/socket.h"
#include "util/io.h"

namespace aruv {

enum class ProofRole { Host, Client };

// The connection the proofs are bound to. A program that passes the handshake on between two
// connections (one to the relay, one to a real host) cannot make both ends see the same pair,
// so neither proof it carries over is accepted.
struct ConnectionPorts {
  uint16_t client = 0;  // the relay's own port
  uint16_t host = 0;    // the port the relay connected to, which the host listens on
};
ConnectionPorts client_view(const platform::Socket& socket);
ConnectionPorts host_view(const platform::Socket& socket);

Result<platform::Digest256> compute_proof(const InstallationToken& token, ProofRole role, const std::string& client_nonce,
                                          const std::string& host_nonce, const ConnectionPorts& ports);

// 64 characters, each 0-9, a-f or A-F.
bool is_hex64(const std::string& text);

// ErrorCode::CredentialsRefused marks a client-side failure that says the two sides hold different tokens: the host's
// proof did not match, or the host turned our proof down (usually by closing). ErrorCode::NotOurHost marks an answer
// that no Aruv Browser host gives (not a handshake message, or a host reached through another port); its message is
// the detail for the user.

Status authenticate_host_side(BufferedReader& reader, Writer& writer, const InstallationToken& token,
                              const ConnectionPorts& ports);
Status authenticate_client_side(BufferedReader& reader, Writer& writer, const InstallationToken& token,
                                const ConnectionPorts& ports);

}  // namespace aruv
