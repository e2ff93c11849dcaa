#pragma once
// The relay-side limit on upload_file: only regular files under ARUV_BROWSER_UPLOAD_ROOTS.
#include <optional>
#include <string>

#include "util/json.h"

namespace aruv {

// The canonical path to forward, or the rejection text for the agent. `value` is the
// "path" argument as the agent sent it (nullptr when absent).
Result<std::string> resolve_upload_path(const Json* value);

// The same with the roots list given (nullopt: unset).
Result<std::string> resolve_upload_path_in(const std::optional<std::string>& roots, const Json* value);

}  // namespace aruv
