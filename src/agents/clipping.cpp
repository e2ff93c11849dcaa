/*
 * Hides known secrets in agent output and then bounds its size. Redaction has to come before any
 * cut: a secret sliced in two would no longer match, and its first part would be shown. Strings
 * are handled directly, while JSON values are rebuilt recursively as new values, leaving the input
 * as it was.
 */
#include "agents/clipping.h"

#include "util/limit_text.h"
#include "secrets/known_secrets.h"

namespace aruv {
namespace {

constexpr size_t kEllipsisBytes = 3;  // "…" in UTF-8

Json redact_keys_and_values(const SecretSet& secrets, const Json& value) {
  if (value.is_string()) return hide_known_secrets(secrets, value.get_ref<const std::string&>());
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(redact_keys_and_values(secrets, item));
    return out;
  }
  if (value.is_object()) {
    // Two keys may become equal once redacted; the later one wins, which is fine for display.
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) out[hide_known_secrets(secrets, key)] = redact_keys_and_values(secrets, item);
    return out;
  }
  return value;
}

// Keys that agree in their first 256 bytes become one once cut, and the later entry wins. Numbers,
// booleans and null pass unchanged.
Json clip_strings(const Json& value) {
  if (value.is_string()) return limit_text(value.get_ref<const std::string&>(), kCopiedTextLimit);
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(clip_strings(item));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) out[limit_text(key, kCopiedTextLimit)] = clip_strings(item);
    return out;
  }
  return value;
}

}  // namespace

std::string clip_text(const SecretSet& secrets, std::string_view text, size_t limit) {
  return limit_text(hide_known_secrets(secrets, text), limit);
}

std::string clip_output(const SecretSet& secrets, std::string_view text, size_t limit) {
  std::string redacted = hide_known_secrets(secrets, text);
  if (redacted.size() <= limit) return redacted;
  // With a limit of 300, a text of 301 bytes is cut to at most 297 and the ellipsis brings it to
  // 300. The test keeps the unsigned subtraction from wrapping for limits below 3.
  return limit_text(redacted, limit < kEllipsisBytes ? 0 : limit - kEllipsisBytes);
}

Json summarize_input(const SecretSet& secrets, const Json& input) {
  Json out = redact_copied(secrets, input);
  if (out.is_object()) {
    for (auto& [key, item] : out.items()) {
      // Strings nested deeper are redacted but keep their length.
      if (item.is_string()) item = limit_text(item.get_ref<const std::string&>(), kToolInputLimit);
    }
  }
  return out;
}

Json redact_copied(const SecretSet& secrets, const Json& value) {
  if (secrets.empty()) return value;
  return redact_keys_and_values(secrets, value);
}

Json clip_copied(const SecretSet& secrets, const Json& value) {
  if (value.is_string()) return clip_text(secrets, value.get_ref<const std::string&>(), kCopiedTextLimit);
  if (!value.is_structured()) return value;
  Json clipped = clip_strings(redact_copied(secrets, value));
  // Measured after the strings were cut: a list with one string of 5000 bytes survives, while a
  // hundred strings of 100 bytes exceed 4096 and become null.
  if (dump_json(clipped).size() > kCopiedValueLimit) return nullptr;
  return clipped;
}

}  // namespace aruv
