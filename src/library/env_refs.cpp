/*
 * Finds environment references in text and replaces them with values, for single strings and for
 * the chosen members of a server definition. expand_definition copies the entry and walks those
 * members, passing each string to expand_env_refs, which relies on find_env_refs for the
 * positions. Values of secret-named variables are gathered in the caller's SecretSet along the
 * way.
 */
#include "library/env_refs.h"

#include <iterator>

#include "secrets/secret_rules.h"
#include "util/text.h"

namespace aruv {

namespace {

// The members expand_definition expands, in the order their secrets are collected.
constexpr const char* kExpandedMembers[] = {"command", "args", "env", "url", "headers"};
constexpr size_t kExpandedCount = std::size(kExpandedMembers);

// Recurses through arrays and objects, changing string values only; object keys, numbers and
// booleans stay as they are.
void expand_in_place(Json& value, const VariableLookup& env, SecretSet& secrets) {
  if (value.is_string()) {
    value = expand_env_refs(value.get_ref<const std::string&>(), env, secrets);
  } else if (value.is_array() || value.is_object()) {
    for (Json& item : value) expand_in_place(item, env, secrets);
  }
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

// Values are inserted without being scanned again, so a value that itself contains "${B}" stays
// literal. With X set to 1, "a${X}b" is built from "a", then "1", then the tail "b".
std::string expand_env_refs(std::string_view text, const VariableLookup& env, SecretSet& secrets) {
  std::string out;
  size_t copied = 0;
  for (const EnvRef& ref : find_env_refs(text)) {
    if (!ref.is_identifier) continue;
    std::optional<std::string> value;
    // The installation token must never be copied into a definition.
    if (!iequals_ascii(ref.name, "ARUV_BROWSER_TOKEN") && env) value = env(ref.name);
    std::optional<std::string> replacement;
    // A variable that is set but empty still counts as a value, so the default is not used for it.
    if (value) {
      if (is_secret_name(ref.name)) {
        add_secret(secrets, *value);
        add_secret(secrets, bare_credential(*value));
      }
      replacement = std::move(value);
    } else if (ref.fallback) {
      replacement = ref.fallback;
    }
    // With neither value nor default, `copied` stays put and the reference is later copied out as
    // written.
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
  // One pass finds the members; they are then expanded in their fixed order.
  Json* members[kExpandedCount] = {};
  for (auto it = out.begin(); it != out.end(); ++it) {
    for (size_t i = 0; i < kExpandedCount; ++i)
      if (it.key() == kExpandedMembers[i]) members[i] = &it.value();
  }
  // The pointers stay valid because expansion replaces values in place and never adds or removes a
  // member of `out`.
  for (Json* member : members)
    if (member) expand_in_place(*member, env, secrets);
  return out;
}

}  // namespace aruv
