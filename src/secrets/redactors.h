#pragma once
// Redactors for texts whose secrets are not known in advance: URLs, name=value lists,
// user:password pairs and command lines. Each adds what it hides to a SecretSet.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "secrets/secret_set.h"

namespace aruv {

// "user:password" (after -u, --user, --proxy-user) -> "user:[redacted]"; nothing when nothing hid.
std::optional<std::string> redact_credentials(std::string_view text, SecretSet& set);

// "a=1;password=x" -> "a=1;password=[redacted]"; nothing when nothing hid.
std::optional<std::string> redact_pairs(std::string_view text, SecretSet& set);

// Hides user information, secret authorities, random path segments and secret queries of URLs.
std::string redact_urls(std::string_view text, SecretSet& set);

// The command-line redactor: the tokens with secrets replaced, every hidden value added to `set`.
std::vector<std::string> redact_tokens(const std::vector<std::string>& tokens, SecretSet& set);

// URL secrets (collected into a scratch set) and the known secrets hidden.
std::string redact_text(const SecretSet& known, std::string_view text);

}  // namespace aruv
