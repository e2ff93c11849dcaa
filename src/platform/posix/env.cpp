/*
 * Reads, lists and changes the environment variables of this process. Text that is not valid UTF-8
 * is kept from callers: such a value is an error, while such a name is left out of the list.
 */
#include "platform/env.h"

#include <cstdlib>
#include <string_view>

#include "util/utf8.h"

extern "C" char** environ;

namespace aruv::platform {

Result<std::optional<std::string>> env_var(const char* name) {
  const char* value = std::getenv(name);
  // Unset gives an empty optional; a variable set to nothing gives an empty string.
  if (!value) return std::optional<std::string>();
  std::string text(value);
  if (!is_valid_utf8(text)) return make_error("environment variable was not valid unicode: " + quote_escaped(text));
  return std::optional<std::string>(std::move(text));
}

std::vector<std::string> environment_names() {
  std::vector<std::string> names;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    // Without an '=', find gives npos and the whole entry becomes the name.
    std::string name(text.substr(0, text.find('=')));
    if (!name.empty() && is_valid_utf8(name)) names.push_back(std::move(name));
  }
  return names;
}

void set_env_var(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace aruv::platform
