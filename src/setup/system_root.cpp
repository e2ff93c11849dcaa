/*
 * Puts a root, looked up afresh on each call, before a path.
 */
#include "setup/system_root.h"

#include "platform/dirs.h"
#include "platform/env.h"

namespace aruv {

std::string system_path(const std::string& path) {
  auto root = platform::env_var(kTestSystemRootVariable);
  if (!root || !*root || !platform::is_absolute_path(**root)) return path;
  // No separator is added: "/t" and "/etc" give "/t/etc".
  return **root + path;
}

}  // namespace aruv
