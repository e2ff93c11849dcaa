/*
 * Answers registry lookups with success and an empty optional, so callers see a setting that is
 * absent, not a failed read. Only the hive names carry content.
 */
#include "platform/policy_registry.h"

namespace aruv::platform {

const char* hive_name(RegistryHive hive) {
  return hive == RegistryHive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

Result<std::optional<uint32_t>> registry_dword(RegistryHive, const std::string&, const std::string&) {
  return std::optional<uint32_t>{};
}

Result<std::optional<std::vector<std::string>>> registry_texts(RegistryHive, const std::string&) {
  return std::optional<std::vector<std::string>>{};
}

}  // namespace aruv::platform
