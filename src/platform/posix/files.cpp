/*
 * Writes, removes, lists and inspects files and folders. New content goes to a temporary file
 * beside the target and gets its final name only when complete, so readers of the path never see
 * half of it. Removal works through folder descriptors and does not follow links inside the tree.
 * Some functions treat a missing path as an ordinary answer and others as an error, so check which
 * one a caller relies on.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/posix/os_error.h"
#include "platform/posix/unique_fd.h"
#include "platform/random.h"
#include "util/text.h"

namespace aruv::platform {

namespace {

mode_t mode_bits(FileMode mode) {
  switch (mode) {
    case FileMode::Private: return 0600;
    case FileMode::PrivateExecutable: return 0700;
  }
  return 0600;
}

// Names the path the caller asked for, not the temporary file.
Error write_error(const std::string& path, const std::string& why) {
  return make_error("Cannot write " + path + " (" + why + ")");
}

// Removes `name`, looked up relative to the folder descriptor `parent`, with everything below it.
// A link is unlinked itself and its target stays. An entry that cannot be removed does not stop
// the rest; the first error is the one returned.
Status remove_tree_at(int parent, const char* name) {
  struct stat info {};
  if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return make_error(last_os_error_text());
  if (!S_ISDIR(info.st_mode)) {
    if (::unlinkat(parent, name, 0) != 0) return make_error(last_os_error_text());
    return {};
  }
  // O_NOFOLLOW and O_DIRECTORY make this fail if the folder was swapped for a link or a file since
  // the look above.
  UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return make_error(last_os_error_text());
  DIR* dir = ::fdopendir(fd.get());
  if (!dir) return make_error(last_os_error_text());
  fd.release();  // closedir closes it now
  Status first;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    Status removed = remove_tree_at(::dirfd(dir), entry->d_name);
    if (!removed && first) first = removed;
  }
  ::closedir(dir);
  // Tried even after a failure inside. Its own error is kept only if there was none before, since
  // "not empty" would hide the real cause.
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && first) first = make_error(last_os_error_text());
  return first;
}

}  // namespace

// On every failure after the open, the temporary file is unlinked. With Replace::No an existing
// target is left alone and reported as FileExists; otherwise rename swaps it in one step.
Status write_file_atomic(const std::string& path, std::string_view data, FileMode mode, Replace replace,
                         Durability durability) {
  unsigned char salt[8];
  if (auto s = fill_random(salt, sizeof salt); !s) return write_error(path, s.error().message);
  // In the target's own folder, because link and rename do not work across file systems.
  std::string temp = path + ".tmp-" + hex_encode(salt, sizeof salt);
  // O_EXCL refuses a name that is already taken instead of writing into that file.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_bits(mode));
  if (fd < 0) return write_error(path, last_os_error_text());
  // The caller builds `why` before the call, so close and unlink cannot change the errno it
  // describes.
  auto fail = [&](std::string why) {
    ::close(fd);
    ::unlink(temp.c_str());
    return write_error(path, why);
  };
  // Exactly these bits, whatever the umask.
  if (::fchmod(fd, mode_bits(mode)) != 0) return fail(last_os_error_text());
  size_t done = 0;
  while (done < data.size()) {
    // A write may take only part of the data; `done` marks where the next one goes on.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    done += static_cast<size_t>(n);
  }
  // Before the final name is given, so that name does not come to stand for content that has not
  // reached the disk.
  if (durability == Durability::Synced && ::fsync(fd) != 0) return fail(last_os_error_text());
  // Does not go through `fail`, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    std::string why = last_os_error_text();
    ::unlink(temp.c_str());
    return write_error(path, why);
  }
  if (replace == Replace::No) {
    // link() never replaces: of two writers racing, exactly one wins.
    int linked = ::link(temp.c_str(), path.c_str());
    // Saved before unlink can overwrite it.
    int error = errno;
    ::unlink(temp.c_str());
    if (linked != 0) {
      if (error == EEXIST) return make_error(path + " already exists", ErrorCode::FileExists);
      return write_error(path, os_error_text(error));
    }
    return {};
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string why = last_os_error_text();
    ::unlink(temp.c_str());
    return write_error(path, why);
  }
  return {};
}

// A file that is already gone counts as success; remove_existing_file tells the two cases apart.
Status remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return make_error("Cannot remove " + path + " (" + last_os_error_text() + ")");
  }
  return {};
}

// Names only, without the folder's path, in the order the system gives them, which is not sorted.
Result<std::vector<std::string>> folder_names(const std::string& path) {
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

// Here a missing path is an error, unlike in remove_file.
Status remove_path(const std::string& path) { return remove_tree_at(AT_FDCWD, path.c_str()); }

// rmdir refuses a folder that still holds something, and that refusal is ignored.
void remove_empty_folder(const std::string& path) { ::rmdir(path.c_str()); }

// Makes each missing folder along the path with mode 0700; those already there keep their mode.
Status create_folders(const std::string& path) {
  if (path.empty()) return make_error("Cannot create an unnamed folder");
  // Starts past the first character so that a leading slash is no prefix of its own: "/a/b" tries
  // "/a", then "/a/b".
  size_t at = 1;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string prefix = path.substr(0, end);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      return make_error("Cannot create the folder " + prefix + " (" + last_os_error_text() + ")");
    }
    at = end + 1;
  }
  struct stat st {};
  // EEXIST above may have come from a plain file. stat follows links, so a link to a folder is
  // accepted.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return make_error("Cannot use " + path + ": it is not a folder.");
  return {};
}

// Follows links, so a link whose target is missing counts as absent.
bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<bool> remove_existing_file(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  return make_error("Cannot remove " + path + " (" + last_os_error_text() + ")");
}

Result<PathFacts> path_facts(const std::string& path) {
  struct stat st {};
  PathFacts facts;
  if (::lstat(path.c_str(), &st) != 0) {
    // Nothing there: the default facts are the answer.
    if (errno == ENOENT || errno == ENOTDIR) return facts;
    return make_error(last_os_error_text());
  }
  facts.kind = S_ISLNK(st.st_mode)   ? PathFacts::Kind::Link
               : S_ISDIR(st.st_mode) ? PathFacts::Kind::Folder
               : S_ISREG(st.st_mode) ? PathFacts::Kind::File
                                     : PathFacts::Kind::Other;
  facts.ours = st.st_uid == ::geteuid();
  facts.open_to_others = !S_ISLNK(st.st_mode) && (st.st_mode & 077) != 0;
  return facts;
}

Status make_private(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return make_error("Cannot make " + path + " private (" + last_os_error_text() + ")");
  // chmod would follow the link and change its target.
  if (S_ISLNK(st.st_mode)) return make_error("Cannot make " + path + " private: it is a link.");
  // Keeps the owner's bits and drops the rest: 0755 becomes 0700, 0644 becomes 0600.
  if (::chmod(path.c_str(), st.st_mode & 0700) != 0) {
    return make_error("Cannot make " + path + " private (" + last_os_error_text() + ")");
  }
  return {};
}

Result<std::string> own_executable_path() {
  std::string buffer(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n < 0) return make_error(last_os_error_text());
  if (static_cast<size_t>(n) >= buffer.size()) return make_error("The path of this program is too long.");
  buffer.resize(static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  // Linux adds this suffix once the running file has been unlinked. If an executable is at the old
  // path again, as after an upgrade, that path is returned.
  if (buffer.size() > kDeleted.size() && buffer.ends_with(kDeleted)) {
    std::string installed = buffer.substr(0, buffer.size() - kDeleted.size());
    if (::access(installed.c_str(), X_OK) == 0) return installed;
    return make_error("Aruv Browser was removed or replaced while it ran. Reconnect the extension.");
  }
  return buffer;
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".".
std::string parent_folder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string executable_name(std::string_view stem) { return std::string(stem); }

}  // namespace aruv::platform
