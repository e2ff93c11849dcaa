#pragma once
// Finding a program on PATH: agent CLIs, the probe's servers, the folder dialog.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_files.h"

namespace aruv::platform {

// The directories of a PATH value that are searched. Windows: ";" separates and double quotes
// group (and are removed). POSIX: ":" separates. Empty and relative entries are dropped: they
// would find programs in whatever folder the host happens to run in.
std::vector<std::string> search_path_dirs(std::string_view value, SearchRule rule);

// File names tried in each directory. Windows: a name ending in .bat, .cmd, .com or .exe (any case)
// as it is, otherwise the name with .exe, then with .cmd. POSIX: the name as it is.
std::vector<std::string> program_candidates(std::string_view name, SearchRule rule);

// The first candidate, directory by directory, for which `found` holds, joined to its directory.
std::optional<std::string> search_program(std::string_view name, std::string_view path_value, SearchRule rule,
                                          const std::function<bool(const std::string&)>& found);

// search_program with this OS's rule over real files (regular files, links followed; executable
// on POSIX), made absolute; nothing when there is none.
std::optional<std::string> find_program_in(std::string_view name, std::string_view path_value);

// find_program_in with the PATH environment variable (unset counts as empty).
std::optional<std::string> find_program(std::string_view name);

// A name with a folder in it names the file itself: only its own candidates (".exe", ".cmd" on
// Windows) are tried, where it points, never on PATH. Made absolute.
std::optional<std::string> find_program_file(std::string_view path);

}  // namespace aruv::platform
