#include "library/env_refs.h"

#include "secrets/secret_rules.h"
#include "util/text.h"

namespace aruv {

namespace {

bool is_identifier(std::string_view name) {
  if (name.empty() || is_ascii_digit(name[0])) return false;
  for (char c : name) {
    if (!is_ascii_alnum(c) && c != '_') return false;
  }
  return true;
}

Json expand_value(const Json& value, const EnvLookup& env, SecretSet& secrets) {
  if (value.is_string()) return Json(expand_env_refs(value.get_ref<const std::string&>(), env, secrets));
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(expand_value(item, env, secrets));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = expand_value(it.value(), env, secrets);
    return out;
  }
  return value;
}

}  // namespace

std::vector<EnvRef> find_env_refs(std::string_view text) {
  std::vector<EnvRef> refs;
  size_t at = 0;
  while ((at = text.find("${", at)) != std::string_view::npos) {
    size_t close = text.find('}', at + 2);
    if (close == std::string_view::npos) break;
    std::string_view inner = text.substr(at + 2, close - at - 2);
    if (inner.substr(0, 4) == "env:") inner.remove_prefix(4);
    EnvRef ref;
    ref.begin = at;
    ref.end = close + 1;
    if (size_t split = inner.find(":-"); split != std::string_view::npos) {
      ref.name = std::string(inner.substr(0, split));
      ref.fallback = std::string(inner.substr(split + 2));
    } else {
      ref.name = std::string(inner);
    }
    ref.is_identifier = is_identifier(ref.name);
    refs.push_back(std::move(ref));
    at = close + 1;
  }
  return refs;
}

std::string expand_env_refs(std::string_view text, const EnvLookup& env, SecretSet& secrets) {
  std::string out;
  size_t copied = 0;
  for (const EnvRef& ref : find_env_refs(text)) {
    if (!ref.is_identifier) continue;
    std::optional<std::string> value;
    // The installation token must never be copied into a definition.
    if (!iequals_ascii(ref.name, "ARUV_BROWSER_TOKEN") && env) value = env(ref.name);
    std::optional<std::string> replacement;
    if (value) {
      if (is_secret_name(ref.name)) {
        add_secret(secrets, *value);
        add_secret(secrets, bare_credential(*value));
      }
      replacement = std::move(value);
    } else if (ref.fallback) {
      replacement = ref.fallback;
    }
    if (!replacement) continue;
    out.append(text.substr(copied, ref.begin - copied));
    out.append(*replacement);
    copied = ref.end;
  }
  out.append(text.substr(copied));
  return out;
}

Json expand_definition(const Json& raw, const EnvLookup& env, SecretSet& secrets) {
  if (!raw.is_object()) return raw;
  Json out = raw;
  for (const char* key : {"command", "args", "env", "url", "headers"}) {
    if (auto it = raw.find(key); it != raw.end()) out[key] = expand_value(*it, env, secrets);
  }
  return out;
}

}  // namespace aruv
