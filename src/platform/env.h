#pragma once
// Environment variables as UTF-8 text.
#include <optional>
#include <string>

#include "util/result.h"

namespace aruv::platform {

// nullopt when unset; the error "environment variable was not valid unicode: {value}"
// (value quoted and escaped) when the value is not valid Unicode.
Result<std::optional<std::string>> env_var(const char* name);

// Sets (value given) or removes (nullopt) a variable of this process; children inherit it.
void set_env_var(const char* name, const std::optional<std::string>& value);

}  // namespace aruv::platform
