/*
 * Sets an environment variable, or removes it when no value is given, and reports failure as an
 * error.
 */
#include "platform/env_write.h"

#include <cstdlib>

#include "platform/posix/os_error.h"

namespace aruv::platform {

Status set_env_var(const char* name, const std::optional<std::string>& value) {
  int rc = value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  if (rc != 0) return make_error(last_os_error_text());
  return {};
}

}  // namespace aruv::platform
