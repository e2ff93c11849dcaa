#pragma once
// Whether a value looks like a secret. Apart from the name and token rules it asks the URL
// redactor whether the value hides a secret inside a URL, so it sits above both.
#include <string_view>

namespace aruv {

// A value that is a secret by its look alone (token prefixes, random-looking text, Basic/Bearer
// credentials, connection strings, URLs carrying secrets).
bool looks_like_secret_value(std::string_view value);

}  // namespace aruv
