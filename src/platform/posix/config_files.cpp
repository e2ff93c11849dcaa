#include "platform/config_files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/env.h"
#include "util/utf8.h"

namespace aruv::platform {

BoundedRead read_bounded_file(const std::string& path, size_t max_bytes, bool follow_links) {
  BoundedRead out;
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) out.status = BoundedRead::Status::Missing;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return out;
  }
  // One byte beyond the limit tells an oversized file from one of exactly the limit.
  std::string data;
  char buffer[65536];
  bool failed = false;
  while (data.size() <= max_bytes) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (failed || data.size() > max_bytes) return out;
  out.status = BoundedRead::Status::Ok;
  out.bytes = std::move(data);
  return out;
}

bool global_config_links_allowed() { return true; }

FolderListing list_folder(const std::string& path) {
  FolderListing out;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) out.status = FolderListing::Status::Missing;
    return out;
  }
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
    out.entries.push_back(std::move(item));
    errno = 0;
  }
  const bool failed = errno != 0;
  ::closedir(dir);
  if (failed) {
    out.entries.clear();
    return out;
  }
  out.status = FolderListing::Status::Ok;
  return out;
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
