/*
 * Reads a file only if it and its folder belong to the effective user and grant nothing to group
 * or others. Each check is made on an open descriptor, and the file is opened relative to the
 * checked folder, so renaming a path in between cannot swap what was checked for something else.
 */
#include "platform/secret_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/fd_io.h"
#include "platform/posix/os_error.h"
#include "platform/posix/unique_fd.h"

namespace aruv::platform {
namespace {

// Permission bits only, without the file type: 0100640 gives "0640".
std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

Result<std::string> read_secret_file(const std::string& path, size_t max_bytes) {
  const size_t slash = path.rfind('/');
  // "a/b/key" gives "a/b", "/key" gives "/", and a bare "key" gives ".".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return make_error(last_os_error_text());
  struct stat folder_info {};
  if (::fstat(dir.get(), &folder_info) != 0) return make_error(last_os_error_text());
  if (folder_info.st_uid != ::geteuid()) return make_error("its folder " + folder + " belongs to another user");
  // Others who may write the folder can put their own file in place of ours.
  if ((folder_info.st_mode & 077) != 0) {
    return make_error("its folder " + folder + " is open to other users (mode " + mode_text(folder_info.st_mode) + ")");
  }

  // O_NONBLOCK keeps the open from hanging on a FIFO before the type check below can refuse it.
  UniqueFd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP) return make_error(path + " is a link, not a file of its own");
    return make_error(last_os_error_text());
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return make_error(last_os_error_text());
  if (!S_ISREG(info.st_mode)) return make_error(path + " is not a regular file");
  if (info.st_uid != ::geteuid()) return make_error(path + " belongs to another user");
  // 0600 passes; 0640 leaves 040 and is refused.
  if ((info.st_mode & 077) != 0) {
    return make_error(path + " can be read or written by other users (mode " + mode_text(info.st_mode) + ")");
  }

  return read_fd_to_end(fd.get(), max_bytes);
}

}  // namespace aruv::platform
