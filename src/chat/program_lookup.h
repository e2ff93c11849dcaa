#pragma once
// Finding an agent CLI on PATH.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_files.h"

namespace aruv {

using platform::SearchRule;

// The directories of a PATH value. Windows: ";" separates and double quotes group (and are
// removed). POSIX: ":" separates. Empty entries name no directory and are dropped.
std::vector<std::string> split_search_path(std::string_view value, SearchRule rule);

// File names tried in each directory. Windows: a name ending in .bat, .cmd, .com or .exe (any case)
// as it is, otherwise the name with .exe, then with .cmd. POSIX: the name as it is.
std::vector<std::string> program_candidates(std::string_view name, SearchRule rule);

// The first candidate, directory by directory, that is a regular file (and executable on POSIX),
// made absolute; nothing when there is none.
std::optional<std::string> find_program_in(std::string_view name, std::string_view path_value, SearchRule rule);

// find_program_in with this OS's rule and the PATH environment variable (unset counts as empty).
std::optional<std::string> find_program(std::string_view name);

}  // namespace aruv
