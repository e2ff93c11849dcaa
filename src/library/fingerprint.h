#pragma once
// The fingerprint of a definition: SHA-256 of the compact JSON [scope, name, typed].
#include <string>

#include "library/snapshot.h"
#include "util/json.h"

namespace aruv {

// 64 lowercase hex digits; empty only if the OS crypto library fails.
std::string definition_fingerprint(ConfigScope scope, const std::string& name, const Json& typed);

}  // namespace aruv
