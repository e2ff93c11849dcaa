#include "platform/env.h"

#include <cstdlib>

#include "util/utf8.h"

namespace aruv::platform {

Result<std::optional<std::string>> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::optional<std::string>();
  std::string text(value);
  if (!is_valid_utf8(text)) return make_error("environment variable was not valid unicode: " + quote_escaped(text));
  return std::optional<std::string>(std::move(text));
}

void set_env_var(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace aruv::platform
