#pragma once
// Reading the policy keys that administrators set for browsers (Windows: HKLM and HKCU under
// Software\Policies). Elsewhere there is no registry and nothing is found.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace aruv::platform {

enum class RegistryHive { LocalMachine, CurrentUser };

// "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER".
const char* hive_name(RegistryHive hive);

// A DWORD value; nothing when the key or the value is missing.
Result<std::optional<uint32_t>> registry_dword(RegistryHive hive, const std::string& subkey, const std::string& value);

// The text data of every REG_SZ value of a key (policy lists are values "1", "2", …); nothing
// when the key is missing.
Result<std::optional<std::vector<std::string>>> registry_texts(RegistryHive hive, const std::string& subkey);

}  // namespace aruv::platform
