/*
 * Creates the folders of a relative path one by one below a base, parents first. The first failure
 * ends the walk, and folders made before it stay.
 */
#include "platform/dirs.h"

namespace aruv::platform {

Status create_private_folder(const std::string& base, const std::string& relative) {
  std::string path = base;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    // Skips the empty parts of doubled, leading or trailing slashes: "a//b/" makes a, then a/b.
    if (end > start) {
      path = join_path(path, relative.substr(start, end - start));
      ARUV_TRY(make_private_folder(path));
    }
    start = end + 1;
  }
  return {};
}

}  // namespace aruv::platform
