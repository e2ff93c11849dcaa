#pragma once
// What program lookup needs from the file system: file kinds, the temporary and current
// directories, and making a path absolute.
#include <string>

#include "util/result.h"

namespace aruv::platform {

// Which PATH and program-name rules this OS follows.
enum class SearchRule { Windows, Posix };
SearchRule native_search_rule();

// A regular file, links followed.
bool is_regular_file(const std::string& path);
// A regular file (links followed) this process may execute; on Windows any regular file.
bool is_executable_file(const std::string& path);

// The system temporary directory, without a trailing separator.
std::string temp_dir();

Result<std::string> current_dir();

// Resolved against the current directory without touching the file system.
Result<std::string> make_absolute(const std::string& path);

}  // namespace aruv::platform
