/*
 * Obtains the installation token from the environment or the token file, and makes random hex
 * strings. Both sources pass through token_from_text, so the same trimming and length limits apply
 * to either.
 */
#include "auth/token.h"

#include "platform/dirs.h"
#include "platform/env.h"
#include "platform/random.h"
#include "platform/secret_file.h"
#include "util/text.h"
#include "util/utf8.h"

namespace aruv {

Result<InstallationToken> token_from_text(std::string text) {
  static const std::string kBom = "\xEF\xBB\xBF";
  // Counts past repeated byte-order marks; it stops at the end of the text, where compare finds no
  // match.
  size_t start = 0;
  while (text.compare(start, kBom.size(), kBom) == 0) start += kBom.size();
  std::string trimmed(trim(std::string_view(text).substr(start)));
  // Measured in bytes after trimming, so surrounding white space does not count towards the
  // limits.
  if (trimmed.size() < 32 || trimmed.size() > 256) return make_error("Invalid Aruv Browser token length");
  return InstallationToken{std::move(trimmed)};
}

Result<InstallationToken> read_installation_token() {
  auto from_env = platform::env_var(kTokenVariable);
  ARUV_TRY(from_env);
  // A variable that is set decides the outcome: if its value is invalid, the error is returned and
  // the file is not tried.
  if (*from_env) return token_from_text(std::move(**from_env));

  auto base = platform::local_app_data();
  ARUV_TRY(base);
  std::string path = platform::join_path(platform::join_path(*base, "AruvBrowser"), "agent.token");
  auto contents = platform::read_secret_file(path, kMaxTokenFileBytes);
  const std::string prefix = "Cannot read Aruv Browser installation token. Run the installer. ";
  if (!contents) return make_error(prefix + contents.error().message);
  // Only part of a longer file was read: whatever it holds, no valid token fits.
  if (contents->size() > kMaxTokenFileBytes) return make_error("Invalid Aruv Browser token length");
  if (!is_valid_utf8(*contents)) return make_error(prefix + "stream did not contain valid UTF-8");
  return token_from_text(std::move(contents).value());
}

Result<std::string> random_hex() {
  // 32 bytes become the 64 digits that is_hex64 requires of a nonce.
  unsigned char bytes[32];
  ARUV_TRY(platform::fill_random(bytes, sizeof bytes), "OS random generator unavailable");
  return hex_encode(bytes, sizeof bytes);
}

}  // namespace aruv
