#pragma once
// Canonical absolute paths (links followed) and the PATH-style directory lists that hold them.
#include <string>
#include <vector>

#include "util/result.h"

namespace aruv::platform {

// Absolute, with every link resolved; a relative path is taken from the working directory.
// On Windows the \\?\ and \\?\UNC\ prefixes are removed. Fails when the path does not exist.
Result<std::string> canonical_path(const std::string& path);

// A PATH-style list split by this OS's rule.
std::vector<std::string> split_path_list(const std::string& text);

// Whole-component containment of canonical paths by this OS's separators.
bool canonical_path_within(const std::string& root, const std::string& path);

}  // namespace aruv::platform
