#include "library/env_refs.h"

#include "secrets/secret_rules.h"
#include "util/text.h"

namespace aruv {

namespace {

Json expand_value(const Json& value, const VariableLookup& env, SecretSet& secrets) {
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
    auto ref = env_ref_at(text, at);
    if (!ref) break;
    at = ref->end;
    refs.push_back(std::move(*ref));
  }
  return refs;
}

std::string expand_env_refs(std::string_view text, const VariableLookup& env, SecretSet& secrets) {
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

Json expand_definition(const Json& raw, const VariableLookup& env, SecretSet& secrets) {
  if (!raw.is_object()) return raw;
  Json out = raw;
  for (const char* key : {"command", "args", "env", "url", "headers"}) {
    if (auto it = raw.find(key); it != raw.end()) out[key] = expand_value(*it, env, secrets);
  }
  return out;
}

}  // namespace aruv
