/*
 * Sets a variable of the current process, or deletes it when there is no value, and reports the
 * system's error on failure.
 */
#include "platform/env_write.h"

#include <windows.h>

#include "platform/win32/text.h"

namespace aruv::platform {

Status set_env_var(const char* name, const std::optional<std::string>& value) {
  std::wstring wvalue = value ? widen(*value) : std::wstring();
  if (!SetEnvironmentVariableW(widen(name).c_str(), value ? wvalue.c_str() : nullptr))
    return make_error(last_os_error_text());
  return {};
}

}  // namespace aruv::platform
