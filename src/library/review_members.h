#pragma once
// Reading the members of a definition as it is written, for the parts of its review.
#include <string>
#include <string_view>

#include "util/json.h"

namespace aruv {

inline const Json* member_of(const Json& object, const char* key) { return object.is_object() ? member(object, key) : nullptr; }

inline const std::string* string_of(const Json& object, const char* key) {
  const Json* value = member_of(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The string members of an object member, in key order.
template <typename F>
void for_each_string_member(const Json& object, const char* key, F each) {
  const Json* value = member_of(object, key);
  if (!value || !value->is_object()) return;
  for (auto it = value->begin(); it != value->end(); ++it) {
    if (it->is_string()) each(it.key(), it->get_ref<const std::string&>());
  }
}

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
