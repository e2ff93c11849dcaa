#pragma once
// The parts of a path's last name, for paths written with "/" or a backslash.
#include <string_view>

namespace aruv {

// The last part of a path written with "/" or a backslash.
inline std::string_view file_name(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The name without its last extension; a name that starts with its only dot is kept.
inline std::string_view stem(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace aruv
