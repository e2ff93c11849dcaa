#include "platform/config_files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/env.h"
#include "platform/path_text.h"
#include "platform/posix/unique_fd.h"
#include "util/utf8.h"

namespace aruv::platform {

namespace {

constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

bool is_missing_error(int error) { return error == ENOENT || error == ENOTDIR; }

// Reads the open file `fd` when it is a regular file of at most max_bytes.
BoundedRead read_open_file(UniqueFd fd, size_t max_bytes) {
  BoundedRead out;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
  // One byte beyond the limit tells an oversized file from one of exactly the limit.
  std::string data;
  char buffer[65536];
  bool failed = false;
  while (data.size() <= max_bytes) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  if (failed || data.size() > max_bytes) return out;
  out.status = BoundedRead::Status::Ok;
  out.bytes = std::move(data);
  return out;
}

// The folder `parts` names below `root`, opened one component at a time without following a
// link; none with `missing` set when a component does not exist (or is no folder).
UniqueFd open_folder_below(const std::string& root, const std::vector<std::string>& parts, size_t count,
                           bool& missing) {
  missing = false;
  UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    missing = is_missing_error(errno);
    return dir;
  }
  for (size_t i = 0; i < count; ++i) {
    UniqueFd next(::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const int error = errno;
    if (!next.valid()) {
      // A link here gives ELOOP or ENOTDIR: look at the name itself to tell it from a file.
      struct stat st {};
      const bool link = ::fstatat(dir.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      missing = !link && is_missing_error(error);
    }
    dir = std::move(next);
    if (!dir.valid()) return dir;
  }
  return dir;
}

FolderListing list_open_folder(DIR* dir) {
  FolderListing out;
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

}  // namespace

BoundedRead read_bounded_file(const std::string& path, size_t max_bytes, bool follow_links) {
  UniqueFd fd(::open(path.c_str(), kFileFlags | (follow_links ? 0 : O_NOFOLLOW)));
  if (!fd.valid()) return BoundedRead{is_missing_error(errno) ? BoundedRead::Status::Missing : BoundedRead::Status::Failed, {}};
  return read_open_file(std::move(fd), max_bytes);
}

BoundedRead read_bounded_file_below(const std::string& root, const std::string& path, size_t max_bytes) {
  auto parts = parts_below(root, path, "/");
  if (!parts || parts->empty()) return {};
  bool missing = false;
  UniqueFd dir = open_folder_below(root, *parts, parts->size() - 1, missing);
  if (!dir.valid()) return BoundedRead{missing ? BoundedRead::Status::Missing : BoundedRead::Status::Failed, {}};
  UniqueFd fd(::openat(dir.get(), parts->back().c_str(), kFileFlags | O_NOFOLLOW));
  const int error = errno;
  dir.reset();
  if (!fd.valid()) return BoundedRead{is_missing_error(error) ? BoundedRead::Status::Missing : BoundedRead::Status::Failed, {}};
  return read_open_file(std::move(fd), max_bytes);
}

bool global_config_links_allowed() { return true; }

FolderListing list_folder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    FolderListing out;
    if (is_missing_error(errno)) out.status = FolderListing::Status::Missing;
    return out;
  }
  return list_open_folder(dir);
}

FolderListing list_folder_below(const std::string& root, const std::string& path) {
  FolderListing out;
  auto parts = parts_below(root, path, "/");
  if (!parts) return out;
  bool missing = false;
  UniqueFd fd = open_folder_below(root, *parts, parts->size(), missing);
  if (!fd.valid()) {
    if (missing) out.status = FolderListing::Status::Missing;
    return out;
  }
  DIR* dir = ::fdopendir(fd.get());
  if (!dir) return out;
  fd.release();  // closedir closes it now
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
