/*
 * Collects the values that must not be shown for a definition, adding them to its own secret set.
 * It has to run before the rendering, which hides whatever the set holds.
 */
#include "library/review_secrets.h"

#include <vector>

#include "secrets/redactors.h"
#include "secrets/secret_rules.h"
#include "secrets/secret_value.h"

namespace aruv {
namespace {

// Adds the whole value and also its bare credential, so the credential is hidden where it appears
// alone.
void add_with_bare(SecretSet& secrets, std::string_view value) {
  add_secret(secrets, value);
  add_secret(secrets, bare_credential(value));
}

void scan_tokens(SecretSet& secrets, const std::string& value) {
  ignore_result(redact_tokens({value}, secrets), "only the secrets it finds are wanted");
}

}  // namespace

void collect_secrets(McpServerDefinition& def, const LibraryContext& context) {
  SecretSet& secrets = def.secrets;
  const ServerFields& written = def.written;
  // Both forms are scanned, since a secret may be written out literally or appear only after
  // expansion.
  for (const ServerFields* source : {&def.written, &def.fields}) {
    for (const auto& [name, value] : source->env) {
      if (!value) continue;
      if (is_secret_name(name) || looks_like_secret_value(*value)) add_with_bare(secrets, *value);
      scan_tokens(secrets, *value);
    }
    for (const auto* headers : {&source->headers, &source->http_headers}) {
      for (const auto& [name, value] : *headers) {
        if (!value) continue;
        // Header values count as secret whatever their name, unlike env values, which must qualify
        // by name or look.
        add_with_bare(secrets, *value);
        scan_tokens(secrets, *value);
      }
    }
  }
  if (written.bearer_token) add_with_bare(secrets, *written.bearer_token);

  auto forward = [&](const std::string& name, bool always_secret) {
    // Without an environment lookup, or for an unset variable, there is nothing to hide.
    if (!context.env) return;
    auto value = context.env(name);
    if (!value) return;
    if (always_secret || is_secret_name(name) || looks_like_secret_value(*value)) add_with_bare(secrets, *value);
  };
  // The names of objects count too, as the detail lines and the forwarding read them.
  for (const std::string& name : written.env_vars) forward(name, false);
  for (const auto& [header, variable] : written.env_http_headers)
    if (variable) forward(*variable, true);
  if (written.bearer_token_env_var) forward(*written.bearer_token_env_var, true);

  // The arguments are scanned together as one list, unlike the command and URL, which are scanned
  // singly.
  ignore_result(redact_tokens(written.args, secrets), "only the secrets it finds are wanted");
  if (written.command) scan_tokens(secrets, *written.command);
  if (written.url) scan_tokens(secrets, *written.url);
}

}  // namespace aruv
