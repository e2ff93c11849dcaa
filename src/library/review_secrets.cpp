/*
 * Gathers into def.secrets the values that the rendering must hide. They come from the raw and
 * effective entries, from variables that the entry forwards by name, and from what redact_tokens
 * recognises in the args, command and URL. The set only grows here.
 */
#include "library/review_secrets.h"

#include <vector>

#include "library/review_members.h"
#include "secrets/redactors.h"
#include "secrets/secret_rules.h"
#include "secrets/secret_value.h"

namespace aruv {
namespace {

// Adds the whole value and its bare credential, so that the credential is also found where it
// stands without the rest.
void add_with_bare(SecretSet& secrets, std::string_view value) {
  add_secret(secrets, value);
  add_secret(secrets, bare_credential(value));
}

void scan_tokens(SecretSet& secrets, const std::string& value) {
  // redact_tokens records what it hides in the set it is given, which makes it usable as a
  // scanner.
  ignore_result(redact_tokens({value}, secrets), "only the secrets it finds are wanted");
}

}  // namespace

void collect_secrets(McpServerDefinition& def, const LibraryContext& context) {
  SecretSet& secrets = def.secrets;
  const Json& raw = def.raw;
  // Both forms are read because a value can differ between them, and either may turn up in shown
  // text.
  for (const Json* source : {&def.raw, &def.effective}) {
    for_each_string_member(*source, "env", [&](const std::string& name, const std::string& value) {
      // An env value is added whole only if its name or look marks it, since hiding every value
      // could blank out ordinary words in the detail. Header values below are always added.
      if (is_secret_name(name) || looks_like_secret_value(value)) add_with_bare(secrets, value);
      scan_tokens(secrets, value);
    });
    for (const char* key : {"headers", "http_headers"}) {
      for_each_string_member(*source, key, [&](const std::string&, const std::string& value) {
        add_with_bare(secrets, value);
        scan_tokens(secrets, value);
      });
    }
  }
  if (const std::string* token = string_of(raw, "bearer_token")) add_with_bare(secrets, *token);

  // The entry holds only the variable's name, so its value is looked up through context.env; an
  // unset variable adds nothing. always_secret is for variables that fill a header or bearer
  // token, where name and look do not matter.
  auto forward = [&](const std::string& name, bool always_secret) {
    if (!context.env) return;
    auto value = context.env(name);
    if (!value) return;
    if (always_secret || is_secret_name(name) || looks_like_secret_value(*value)) add_with_bare(secrets, *value);
  };
  if (const Json* vars = member_of(raw, "env_vars"); vars && vars->is_array()) {
    for (const Json& item : *vars) {
      if (item.is_string()) forward(item.get<std::string>(), false);
      // An object names its variable too, as the detail lines and the forwarding do.
      if (const std::string* name = string_of(item, "name")) forward(*name, false);
    }
  }
  for_each_string_member(raw, "env_http_headers", [&](const std::string&, const std::string& variable) {
    forward(variable, true);
  });
  if (const std::string* variable = string_of(raw, "bearer_token_env_var")) forward(*variable, true);

  std::vector<std::string> args;
  if (const Json* list = member_of(raw, "args"); list && list->is_array()) {
    for (const Json& item : *list) {
      if (item.is_string()) args.push_back(item.get<std::string>());
    }
  }
  // The args go in as one list, so that an option and its value in the next argument are seen
  // together.
  ignore_result(redact_tokens(args, secrets), "only the secrets it finds are wanted");
  if (const std::string* command = string_of(raw, "command")) scan_tokens(secrets, *command);
  if (const std::string* url = string_of(raw, "url")) scan_tokens(secrets, *url);
}

}  // namespace aruv
