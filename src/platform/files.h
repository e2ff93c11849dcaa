#pragma once
// Writing, listing and removing files, and the path of this program.
#include <string>
#include <vector>

#include "util/result.h"

namespace aruv::platform {

// Writes the whole file through a temporary file in the same folder that is then renamed over
// `path`, so a reader sees the old content or the new, never a part. POSIX: mode 0600.
Status write_file_replacing(const std::string& path, const std::string& bytes);

// The names of a folder's entries ("." and ".." left out).
Result<std::vector<std::string>> list_folder(const std::string& path);

// A folder that is not a link: removed with everything in it; anything else: removed as a file.
Status remove_path(const std::string& path);

// The absolute path of the running executable. Linux: when the file was replaced while we run
// (the kernel's " (deleted)" suffix), the path without the suffix if a file is there again.
Result<std::string> executable_path();

}  // namespace aruv::platform
