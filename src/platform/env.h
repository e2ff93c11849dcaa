#pragma once
// Environment variables as UTF-8 text.
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace aruv::platform {

// nullopt when unset; the error "environment variable was not valid unicode: {value}"
// (value quoted and escaped) when the value is not valid Unicode.
Result<std::optional<std::string>> env_var(const char* name);

// The names of this process's variables; a name that is not valid Unicode is left out.
std::vector<std::string> environment_names();

// Sets (value given) or removes (nullopt) a variable of this process; children inherit it.
void set_env_var(const char* name, const std::optional<std::string>& value);

}  // namespace aruv::platform
