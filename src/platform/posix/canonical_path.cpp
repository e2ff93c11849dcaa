/*
 * Resolves paths through realpath and applies the POSIX list and containment rules.
 */
#include "platform/canonical_path.h"

#include <climits>
#include <cstdlib>

#include "platform/path_text.h"
#include "platform/posix/os_error.h"

namespace aruv::platform {

Result<std::string> canonical_path(const std::string& path) {
  if (path.empty()) return make_error(os_error_text(ENOENT));
  // Given a null buffer, realpath allocates the result, which must be freed here.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return make_error(last_os_error_text());
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::vector<std::string> split_path_list(const std::string& text) { return split_path_list_posix(text); }

// Resolves nothing: "/r/../x" counts as within "/r", so pass canonical paths.
bool canonical_path_within(const std::string& root, const std::string& path) { return path_within(root, path, "/"); }

}  // namespace aruv::platform
