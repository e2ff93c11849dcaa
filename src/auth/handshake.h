#pragma once
// Mutual proof of the installation token between the relay (client) and the host.
// Neither side ever sends the token: each proves it with an HMAC over both nonces.
#include <string>

#include "auth/token.h"
#include "platform/crypto.h"
#include "util/io.h"

namespace aruv {

enum class ProofRole { Host, Client };

Result<platform::Digest256> compute_proof(const InstallationToken& token, ProofRole role, const std::string& client_nonce,
                                          const std::string& host_nonce);

// 64 characters, each 0-9, a-f or A-F.
bool is_hex64(const std::string& text);

// ErrorCode::CredentialsRefused marks a client-side failure that says the two sides hold different tokens: the host's
// proof did not match, or the host turned our proof down (usually by closing).

Status authenticate_host_side(BufferedReader& reader, Writer& writer, const InstallationToken& token);
Status authenticate_client_side(BufferedReader& reader, Writer& writer, const InstallationToken& token);

}  // namespace aruv
