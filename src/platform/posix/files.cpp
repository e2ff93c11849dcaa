#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/os_error.h"
#include "platform/random.h"
#include "util/text.h"

namespace aruv::platform {
namespace {

Status remove_tree_at(int parent, const char* name) {
  struct stat info {};
  if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return make_error(last_os_error_text());
  if (!S_ISDIR(info.st_mode)) {
    if (::unlinkat(parent, name, 0) != 0) return make_error(last_os_error_text());
    return {};
  }
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return make_error(last_os_error_text());
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return make_error(last_os_error_text());
  }
  Status first;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    Status removed = remove_tree_at(::dirfd(dir), entry->d_name);
    if (!removed && first) first = removed;
  }
  ::closedir(dir);
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && first) first = make_error(last_os_error_text());
  return first;
}

}  // namespace

Status write_file_replacing(const std::string& path, const std::string& bytes) {
  unsigned char noise[8];
  if (auto filled = fill_random(noise, sizeof noise); !filled) return filled;
  const std::string temp = path + ".tmp-" + hex_encode(noise, sizeof noise);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return make_error(last_os_error_text());
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string text = last_os_error_text();
      ::close(fd);
      ::unlink(temp.c_str());
      return make_error(text);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    std::string text = last_os_error_text();
    ::unlink(temp.c_str());
    return make_error(text);
  }
  return {};
}

Result<std::vector<std::string>> list_folder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return make_error(last_os_error_text());
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

Status remove_path(const std::string& path) { return remove_tree_at(AT_FDCWD, path.c_str()); }

Result<std::string> executable_path() {
  std::string buffer(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n < 0) return make_error(last_os_error_text());
  if (static_cast<size_t>(n) >= buffer.size()) return make_error("The path of this program is too long.");
  buffer.resize(static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (buffer.size() > kDeleted.size() && buffer.ends_with(kDeleted)) {
    std::string installed = buffer.substr(0, buffer.size() - kDeleted.size());
    if (::access(installed.c_str(), X_OK) == 0) return installed;
    return make_error("Aruv Browser was removed or replaced while it ran. Reconnect the extension.");
  }
  return buffer;
}

}  // namespace aruv::platform
