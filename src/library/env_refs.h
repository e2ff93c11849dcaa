#pragma once
// Environment references in server definitions: "${NAME}", "${env:NAME}", "${NAME:-default}".
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "secrets/secret_set.h"
#include "util/env_ref.h"
#include "util/json.h"

namespace aruv {

// Every complete reference in order; a "${" without a closing "}" ends the scan.
std::vector<EnvRef> find_env_refs(std::string_view text);

// A variable's value: nullopt when it is unset or not valid Unicode. (Codex's EnvLookup tells the
// two apart, as an error.)
using VariableLookup = std::function<std::optional<std::string>(const std::string&)>;

// The text with each reference to a set variable replaced by its value, or to an unset one by its
// default; ARUV_BROWSER_TOKEN counts as unset. Values of secret-named variables go to `secrets`.
std::string expand_env_refs(std::string_view text, const VariableLookup& env, SecretSet& secrets);

// `raw` with the strings inside "command", "args", "env", "url" and "headers" expanded.
Json expand_definition(const Json& raw, const VariableLookup& env, SecretSet& secrets);

}  // namespace aruv
