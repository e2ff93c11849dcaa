/*
 * Computes SHA-256 and HMAC-SHA256 in one call each through OpenSSL. Both functions accept a
 * digest only when the call succeeds and the length it reports equals the size of the output
 * array; otherwise crypto_error builds the error returned.
 */
#include "platform/crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace aruv::platform {
namespace {

// Takes the earliest entry off OpenSSL's error queue for this thread. A code of 0 means the queue
// was empty, and the text then stays "unknown error".
Error crypto_error(const char* what) {
  unsigned long code = ERR_get_error();
  char text[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  return make_error(std::string(what) + ": " + text);
}

}  // namespace

Result<Digest256> sha256(std::string_view data) {
  Digest256 out{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 || len != out.size()) {
    return crypto_error("SHA-256 failed");
  }
  return out;
}

Result<Digest256> hmac_sha256(std::string_view key, std::string_view message) {
  Digest256 out{};
  unsigned int len = 0;
  // A non-null key pointer even for an empty key: OpenSSL treats null as "reuse the previous key".
  static const unsigned char kEmpty = 0;
  const void* key_ptr = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
  if (HMAC(EVP_sha256(), key_ptr, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
           message.size(), out.data(), &len) == nullptr ||
      len != out.size()) {
    return crypto_error("HMAC-SHA256 failed");
  }
  return out;
}

}  // namespace aruv::platform
