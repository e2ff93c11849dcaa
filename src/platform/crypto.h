#pragma once
// SHA-256 and HMAC-SHA256 from the OS crypto library (libcrypto or BCrypt).
#include <array>
#include <string_view>

#include "util/result.h"

namespace aruv::platform {

using Digest256 = std::array<unsigned char, 32>;

Result<Digest256> sha256(std::string_view data);
// A key longer than the 64-byte block is hashed first, as RFC 2104 says.
Result<Digest256> hmac_sha256(std::string_view key, std::string_view message);

}  // namespace aruv::platform
