#pragma once
// Deciding what is a secret: names of settings, the look of values, and the plain-token test.
#include <string>
#include <string_view>

namespace aruv {

// A name such as OPENAI_API_KEY, x-api-key, --auth-token or Authorization.
bool is_secret_name(std::string_view name);


// The credential inside a header line or an authorization scheme ("Authorization: Bearer x" -> "x").
std::string bare_credential(std::string_view value);

// At least 16 bytes, no whitespace, and one of the vendors' published token prefixes.
bool has_token_prefix(std::string_view value);

// At least 16 bytes of [A-Za-z0-9+-.=_~], not a script name, and a UUID or random-looking.
bool looks_random(std::string_view value);

// Ends (ASCII case-insensitive) in a script or program extension such as .exe or .py.
bool has_program_extension(std::string_view value);

// A value that, once its environment references are removed, cannot change what a shell runs.
bool is_plain_token(std::string_view value);

}  // namespace aruv
