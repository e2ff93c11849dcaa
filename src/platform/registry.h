#pragma once
// The current user's registry (HKEY_CURRENT_USER), where Chrome on Windows looks up native
// messaging hosts: one key per host whose default value is the manifest's path.
#include <optional>
#include <string>

#include "util/result.h"

namespace aruv::platform {

// Whether this OS has a registry; elsewhere the functions below fail.
bool has_registry();

// Creates the key (and its parents) under HKEY_CURRENT_USER and sets its default value.
Status set_user_key_default(const std::string& subkey, const std::string& value);
// The key's default text value; nullopt when the key or the value does not exist.
Result<std::optional<std::string>> user_key_default(const std::string& subkey);
// Deletes the key; a missing key is not an error.
Status delete_user_key(const std::string& subkey);

}  // namespace aruv::platform
