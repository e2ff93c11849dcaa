#pragma once
// Changing this process's environment (tests, and children that inherit it).
#include <optional>
#include <string>

#include "util/result.h"

namespace aruv::platform {

// Sets the variable, or removes it when `value` is nullopt.
Status set_env_var(const char* name, const std::optional<std::string>& value);

}  // namespace aruv::platform
