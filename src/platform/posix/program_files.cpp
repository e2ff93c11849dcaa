/*
 * Answers file and directory questions with POSIX calls, and makes paths absolute by joining
 * relative ones to the current directory.
 */
#include "platform/program_files.h"

#include <cerrno>
#include <climits>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dirs.h"
#include "platform/env.h"
#include "platform/posix/os_error.h"

namespace aruv::platform {

SearchRule native_search_rule() { return SearchRule::Posix; }

bool is_regular_file(const std::string& path) {
  // stat follows symbolic links, so a link to a regular file counts as one.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_executable_file(const std::string& path) {
  return is_regular_file(path) && ::access(path.c_str(), X_OK) == 0;
}

std::string temp_dir() {
  auto value = env_var("TMPDIR");
  // An unset, empty or relative TMPDIR falls back to /tmp; "/var/x//" becomes "/var/x".
  if (value && *value && is_absolute_path(**value)) {
    std::string dir = **value;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  return "/tmp";
}

Result<std::string> current_dir() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) return std::string(buffer.data());
    // ERANGE means the buffer is too small, so it doubles and tries again.
    if (errno != ERANGE) return make_error(last_os_error_text());
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::string> make_absolute(const std::string& path) {
  if (path.empty()) return make_error("empty path");
  // Purely textual: "/a/b/../c" becomes "/a/c" even if b is a symbolic link.
  if (is_absolute_path(path)) return std::filesystem::path(path).lexically_normal().string();
  auto cwd = current_dir();
  ARUV_TRY(cwd);
  return std::filesystem::path(join_path(*cwd, path)).lexically_normal().string();
}

}  // namespace aruv::platform
