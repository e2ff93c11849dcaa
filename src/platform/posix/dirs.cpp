/*
 * Finds the per-user data and settings folders and creates or reads what is kept in them. Both
 * lookups try environment variables in a fixed order, then the password database, and take only
 * absolute paths, so a result does not depend on the working directory. Failures come back as
 * errors with a text for the user.
 */
#include "platform/dirs.h"

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "platform/env.h"
#include "platform/posix/fd_io.h"
#include "platform/posix/os_error.h"
#include "platform/posix/unique_fd.h"

namespace aruv::platform {

bool is_absolute_path(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Adds a slash only where one is needed: "/a" and "b" give "/a/b", "/" and "b" give "/b". An empty
// base leaves the name relative.
std::string join_path(const std::string& base, const std::string& name) {
  if (base.empty() || base.back() == '/') return base + name;
  return base + "/" + name;
}

namespace {

// The home folder of the effective user from the password database, for when HOME is of no use.
std::optional<std::string> password_home() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // A user without an entry gives 0 with `found` left null, so the return value alone is not
  // enough.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) {
    return std::nullopt;
  }
  // Copied out here because pw_dir points into `buffer`, which ends with this function.
  std::string home = found->pw_dir;
  if (!is_absolute_path(home)) return std::nullopt;
  return home;
}

}  // namespace

Result<std::string> local_app_data() {
  auto absolute_env = [](const char* name) -> std::optional<std::string> {
    auto value = env_var(name);
    // A failed lookup, an unset variable, an empty value and a relative path all count as absent,
    // so the next candidate is tried.
    if (value && *value && is_absolute_path(**value)) return **value;
    return std::nullopt;
  };
  if (auto dir = absolute_env("LOCALAPPDATA")) return *dir;
  if (auto dir = absolute_env("XDG_DATA_HOME")) return *dir;
  // With HOME=/home/u this gives /home/u/.local/share. The two variables above are used as they
  // stand, with nothing appended.
  if (auto home = absolute_env("HOME")) return join_path(*home, ".local/share");
  if (auto home = password_home()) return join_path(*home, ".local/share");
  return make_error("LOCALAPPDATA unavailable");
}

Result<std::string> config_home() {
  auto absolute_env = [](const char* name) -> std::optional<std::string> {
    auto value = env_var(name);
    if (value && *value && is_absolute_path(**value)) return **value;
    return std::nullopt;
  };
  if (auto dir = absolute_env("XDG_CONFIG_HOME")) return *dir;
  if (auto home = absolute_env("HOME")) return join_path(*home, ".config");
  if (auto home = password_home()) return join_path(*home, ".config");
  return make_error("No home folder: set HOME");
}

// Creates only the last folder of the path; its parent must exist. A folder that is already there
// is accepted if it passes the checks below, and loses its group and other bits: 0755 becomes
// 0700.
Status make_private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return make_error("Cannot create the folder " + path + " (" + last_os_error_text() + ")");
  }
  // lstat, not stat: a link to a folder is refused by the next check instead of being followed.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return make_error("Cannot create the folder " + path + " (" + last_os_error_text() + ")");
  if (!S_ISDIR(st.st_mode)) return make_error("Cannot use " + path + ": it is not a folder.");
  if (st.st_uid != ::geteuid()) return make_error("Cannot use the folder " + path + ": it belongs to another user.");
  // A folder of ours that others may enter or write would let them swap what we keep there.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), st.st_mode & 0700) != 0) {
    return make_error("Cannot make the folder " + path + " private (" + last_os_error_text() + ")");
  }
  return {};
}

Result<std::string> read_file(const std::string& path) {
  // A FIFO or a device in place of the file must not hang or flood the reader.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return make_error(last_os_error_text());
  struct stat info {};
  // Asks the open descriptor, not the path, so the type checked is that of the file which is then
  // read.
  if (::fstat(fd.get(), &info) != 0) return make_error(last_os_error_text());
  if (!S_ISREG(info.st_mode)) return make_error("not a regular file");
  return read_fd_to_end(fd.get());
}

}  // namespace aruv::platform
