#include "auth/token.h"

#include <cstdint>

#include "platform/dirs.h"
#include "platform/env.h"
#include "platform/random.h"
#include "util/utf8.h"

namespace aruv {
namespace {

// Decodes one UTF-8 character at i (input already validated).
uint32_t decode_at(const std::string& s, size_t i, size_t& len) {
  auto b = static_cast<uint8_t>(s[i]);
  if (b < 0x80) { len = 1; return b; }
  if (b < 0xE0) { len = 2; return (b & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu); }
  if (b < 0xF0) { len = 3; return (b & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu); }
  len = 4;
  return (b & 0x07u) << 18 | (s[i + 1] & 0x3Fu) << 12 | (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3Fu);
}

bool is_unicode_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

Result<InstallationToken> token_from_text(std::string text) {
  static const std::string kBom = "\xEF\xBB\xBF";
  size_t start = 0;
  while (text.compare(start, kBom.size(), kBom) == 0) start += kBom.size();
  // Trim: find the first and one-past-last non-space characters.
  size_t first = text.size(), last = start;
  for (size_t i = start; i < text.size();) {
    size_t len = 1;
    uint32_t c = decode_at(text, i, len);
    if (!is_unicode_space(c)) {
      if (first == text.size()) first = i;
      last = i + len;
    }
    i += len;
  }
  std::string trimmed = first == text.size() ? std::string() : text.substr(first, last - first);
  if (trimmed.size() < 32 || trimmed.size() > 256) return make_error("Invalid Aruv Browser token length");
  return InstallationToken{std::move(trimmed)};
}

Result<InstallationToken> read_installation_token() {
  auto from_env = platform::env_var("ARUV_BROWSER_TOKEN");
  if (!from_env) return std::move(from_env).take_error();
  if (*from_env) return token_from_text(std::move(**from_env));

  auto base = platform::local_app_data();
  if (!base) return std::move(base).take_error();
  std::string path = platform::join_path(platform::join_path(*base, "AruvBrowser"), "agent.token");
  auto contents = platform::read_file(path);
  const std::string prefix = "Cannot read Aruv Browser installation token. Run the installer. ";
  if (!contents) return make_error(prefix + contents.error().message);
  if (!is_valid_utf8(*contents)) return make_error(prefix + "stream did not contain valid UTF-8");
  return token_from_text(std::move(contents).value());
}

Result<std::string> random_hex() {
  unsigned char bytes[32];
  if (auto s = platform::fill_random(bytes, sizeof bytes); !s) {
    return make_error("OS random generator unavailable: " + s.error().message);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string out(64, '0');
  for (size_t i = 0; i < 32; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace aruv
