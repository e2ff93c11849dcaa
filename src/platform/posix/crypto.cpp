#include "platform/crypto.h"

// The low-level digest: one HMAC at a relay's start must not pay for OpenSSL's library context,
// its providers and its configuration files, which the high-level interfaces set up on first use.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstring>

namespace aruv::platform {
namespace {

constexpr size_t kBlock = 64;

class Sha256 {
 public:
  Sha256() { SHA256_Init(&state_); }
  void add(const void* data, size_t size) { SHA256_Update(&state_, data, size); }
  Digest256 finish() {
    Digest256 out{};
    SHA256_Final(out.data(), &state_);
    return out;
  }

 private:
  SHA256_CTX state_;
};

}  // namespace

Result<Digest256> sha256(std::string_view data) {
  Sha256 digest;
  digest.add(data.data(), data.size());
  return digest.finish();
}

Result<Digest256> hmac_sha256(std::string_view key, std::string_view message) {
  unsigned char block[kBlock] = {};
  if (key.size() > kBlock) {
    Sha256 long_key;
    long_key.add(key.data(), key.size());
    const Digest256 hashed = long_key.finish();
    std::memcpy(block, hashed.data(), hashed.size());
  } else if (!key.empty()) {
    std::memcpy(block, key.data(), key.size());
  }
  unsigned char pad[kBlock];
  for (size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x36;
  Sha256 inner;
  inner.add(pad, kBlock);
  inner.add(message.data(), message.size());
  const Digest256 inner_digest = inner.finish();
  for (size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x5c;
  Sha256 outer;
  outer.add(pad, kBlock);
  outer.add(inner_digest.data(), inner_digest.size());
  return outer.finish();
}

}  // namespace aruv::platform
