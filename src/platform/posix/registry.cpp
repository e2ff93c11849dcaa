/*
 * Stands in for the registry on systems without one: has_registry is false and each key operation
 * returns the same error, ignoring its arguments.
 */
#include "platform/registry.h"

namespace aruv::platform {

namespace {
Error no_registry() { return make_error("This system has no registry"); }
}  // namespace

bool has_registry() { return false; }
Status set_user_key_default(const std::string&, const std::string&) { return no_registry(); }
Result<std::optional<std::string>> user_key_default(const std::string&) { return no_registry(); }
Status delete_user_key(const std::string&) { return no_registry(); }

}  // namespace aruv::platform
