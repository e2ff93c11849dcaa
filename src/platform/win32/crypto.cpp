/*
 * Computes SHA-256 digests and HMAC-SHA256 codes through Windows BCrypt. Both public functions go
 * through one helper, which opens a provider, feeds it the whole input in a single call and
 * releases everything before it returns, so no state is kept between calls. A failure comes back
 * as an error that names the operation and the NTSTATUS.
 */
#include "platform/crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <string>

namespace aruv::platform {
namespace {

// A status of 0xC000000D during a plain hash reads "SHA-256 failed: NTSTATUS 0xC000000D". The hex
// text takes 10 characters and a terminator, so 16 bytes are enough.
Error bcrypt_error(const char* what, NTSTATUS status) {
  char hex[16];
  snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status));
  return make_error(std::string(what) + ": NTSTATUS " + hex);
}

// One-shot hash with BCrypt; an empty key with the HMAC flag gives a plain HMAC provider.
Result<Digest256> bcrypt_hash(bool hmac, std::string_view key, std::string_view data) {
  const char* what = hmac ? "HMAC-SHA256 failed" : "SHA-256 failed";
  BCRYPT_ALG_HANDLE alg = nullptr;
  NTSTATUS status =
      BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, hmac ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0);
  if (!BCRYPT_SUCCESS(status)) return bcrypt_error(what, status);
  BCRYPT_HASH_HANDLE hash = nullptr;
  Digest256 out{};
  // The null hash object with size 0 leaves it to BCrypt to allocate that memory and to free it in
  // BCryptDestroyHash. The const_cast is there because the API takes non-const pointers even for
  // input it only reads.
  status = BCryptCreateHash(alg, &hash, nullptr, 0,
                            hmac ? reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())) : nullptr,
                            hmac ? static_cast<ULONG>(key.size()) : 0, 0);
  // Empty input skips this step but is still finished below, which gives the digest of zero bytes.
  if (BCRYPT_SUCCESS(status) && !data.empty()) {
    status = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                            static_cast<ULONG>(data.size()), 0);
  }
  if (BCRYPT_SUCCESS(status)) status = BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0);
  // From here success and failure share one path: status holds the first failure, hash is still
  // null if its creation failed, and the hash must go before the provider it came from.
  if (hash) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(alg, 0);
  if (!BCRYPT_SUCCESS(status)) return bcrypt_error(what, status);
  return out;
}

}  // namespace

Result<Digest256> sha256(std::string_view data) { return bcrypt_hash(false, {}, data); }

Result<Digest256> hmac_sha256(std::string_view key, std::string_view message) {
  return bcrypt_hash(true, key, message);
}

}  // namespace aruv::platform
