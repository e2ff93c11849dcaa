#pragma once
// Path rules that are plain text manipulation, kept OS-independent so both builds test them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aruv::platform {

// A Windows PATH-style list: ';' separates entries, double quotes group (and are dropped).
std::vector<std::string> split_path_list_windows(std::string_view text);
// A POSIX PATH-style list: ':' separates entries.
std::vector<std::string> split_path_list_posix(std::string_view text);

// \\?\UNC\server\share\x -> \\server\share\x and \\?\C:\x -> C:\x; anything else unchanged.
std::string strip_extended_prefix(std::string_view path);

// Whether path equals root or lies under it, comparing whole components; `separators`
// lists the characters that separate components.
bool path_within(std::string_view root, std::string_view path, std::string_view separators);

// The components of `path` below `root`, empty ones and "." left out: nothing when path is not
// within root or a component is "..", which could lead out of it.
std::optional<std::vector<std::string>> parts_below(std::string_view root, std::string_view path,
                                                    std::string_view separators);

}  // namespace aruv::platform
