#include "platform/config_files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/env.h"
#include "platform/folder_identity.h"
#include "platform/posix/os_error.h"
#include "platform/path_text.h"
#include "platform/posix/unique_fd.h"
#include "util/utf8.h"

namespace aruv::platform {

namespace {

constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

bool is_missing_error(int error) { return error == ENOENT || error == ENOTDIR; }

// A failed open or directory step: a missing name reads as NotFound, whatever errno said.
Error open_error(int error) {
  return Error(os_error_text(error), is_missing_error(error) ? ErrorCode::NotFound : classify_errno(error));
}

// An open with O_NOFOLLOW: ELOOP there means the name is a link, which is refused, not broken.
Error no_follow_open_error(int error, const std::string& name) {
  if (error == ELOOP) return Error(name + " is a link", ErrorCode::Unsupported);
  return open_error(error);
}

Error outside_root(const std::string& root, const std::string& path) {
  return Error(path + " does not lie below " + root, ErrorCode::AccessDenied);
}

// Reads the open file `fd` when it is a regular file of at most max_bytes.
Result<std::string> read_open_file(UniqueFd fd, size_t max_bytes) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Error("Not a regular file", ErrorCode::Unsupported);
  // One byte beyond the limit tells an oversized file from one of exactly the limit.
  std::string data;
  char buffer[65536];
  int read_error = 0;
  while (data.size() <= max_bytes) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      read_error = errno;
      break;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  if (read_error != 0) return Error(os_error_text(read_error), ErrorCode::SystemError);
  if (data.size() > max_bytes) return Error("Larger than " + std::to_string(max_bytes) + " bytes", ErrorCode::Unsupported);
  return data;
}

// The folder `parts` names below `root`, the first `count` of them, opened one component at a
// time without following a link.
Result<UniqueFd> open_folder_below(const std::string& root, const std::vector<std::string>& parts, size_t count) {
  UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return open_error(errno);
  for (size_t i = 0; i < count; ++i) {
    UniqueFd next(::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const int error = errno;
    if (!next.valid()) {
      // A link here gives ELOOP or ENOTDIR: look at the name itself to tell it from a file.
      struct stat st {};
      const bool link = ::fstatat(dir.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      if (link) return Error(parts[i] + " is a link", ErrorCode::Unsupported);
      return open_error(error);
    }
    dir = std::move(next);
  }
  return dir;
}

Result<std::vector<FolderEntry>> list_open_folder(DIR* dir) {
  std::vector<FolderEntry> entries;
  const int dir_fd = ::dirfd(dir);
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry item;
    item.name_valid = is_valid_utf8(name);
    item.hidden = !name.empty() && name[0] == '.';
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, 0) == 0) {
      item.is_folder = S_ISDIR(st.st_mode);
      item.is_file = S_ISREG(st.st_mode);
    }
    item.name = item.name_valid ? std::move(name) : utf8_lossy(name);
    entries.push_back(std::move(item));
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) return Error(os_error_text(error), ErrorCode::SystemError);
  return entries;
}

}  // namespace

Result<std::string> read_bounded_file(const std::string& path, size_t max_bytes, bool follow_links) {
  UniqueFd fd(::open(path.c_str(), kFileFlags | (follow_links ? 0 : O_NOFOLLOW)));
  if (!fd.valid()) return follow_links ? open_error(errno) : no_follow_open_error(errno, path);
  return read_open_file(std::move(fd), max_bytes);
}

Result<std::string> read_bounded_file_below(const std::string& root, const std::string& path, size_t max_bytes) {
  auto parts = parts_below(root, path, "/");
  if (!parts || parts->empty()) return outside_root(root, path);
  ARUV_ASSIGN_OR_RETURN(UniqueFd dir, open_folder_below(root, *parts, parts->size() - 1));
  UniqueFd fd(::openat(dir.get(), parts->back().c_str(), kFileFlags | O_NOFOLLOW));
  const int error = errno;
  dir.reset();
  if (!fd.valid()) return no_follow_open_error(error, parts->back());
  return read_open_file(std::move(fd), max_bytes);
}

bool global_config_links_allowed() { return true; }

Result<std::vector<FolderEntry>> list_folder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return open_error(errno);
  return list_open_folder(dir);
}

Result<std::vector<FolderEntry>> list_folder_below(const std::string& root, const std::string& path) {
  auto parts = parts_below(root, path, "/");
  if (!parts) return outside_root(root, path);
  ARUV_ASSIGN_OR_RETURN(UniqueFd fd, open_folder_below(root, *parts, parts->size()));
  DIR* dir = ::fdopendir(fd.get());
  if (!dir) return Error(os_error_text(errno), ErrorCode::SystemError);
  fd.release();  // the DIR owns it now
  return list_open_folder(dir);
}

std::optional<std::string> home_folder() {
  if (auto home = env_var("HOME"); home && *home && !(*home)->empty()) return **home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace aruv::platform
