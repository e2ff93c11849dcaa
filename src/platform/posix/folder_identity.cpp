#include "platform/folder_identity.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <vector>

#include "platform/posix/os_error.h"
#include "platform/posix/unique_fd.h"

namespace aruv::platform {

namespace {

Error system_error(int error_number) { return Error(os_error_text(error_number), classify_errno(error_number)); }

// The file system's persistent handle of the open file (its type and bytes), which carries the
// inode's generation on the file systems that have one.
std::optional<std::string> file_handle_of(int fd) {
  std::vector<unsigned char> storage(sizeof(struct file_handle) + MAX_HANDLE_SZ);
  auto* handle = reinterpret_cast<struct file_handle*>(storage.data());
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mount_id = 0;
  if (::name_to_handle_at(fd, "", handle, &mount_id, AT_EMPTY_PATH) != 0) return std::nullopt;
  std::string bytes(reinterpret_cast<const char*>(&handle->handle_type), sizeof handle->handle_type);
  bytes.append(reinterpret_cast<const char*>(handle->f_handle), handle->handle_bytes);
  return bytes;
}

std::string final_path_of(int fd, const std::string& given) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return given;
  return std::string(buffer.data(), static_cast<size_t>(n));
}

}  // namespace

struct FolderHandle::Impl {
  UniqueFd fd;
  std::string path;
};

FolderHandle::FolderHandle(Impl* impl) : impl_(impl) {}
FolderHandle::FolderHandle(FolderHandle&&) noexcept = default;
FolderHandle& FolderHandle::operator=(FolderHandle&&) noexcept = default;
FolderHandle::~FolderHandle() = default;

Result<FolderHandle> FolderHandle::open(const std::string& path) {
  // The C call would stop at a NUL and open some other folder than the one named.
  if (path.find('\0') != std::string::npos) return system_error(EINVAL);
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // The object exists but is no folder: say that, as the identity check does, rather than
    // passing on the system's refusal to open a file as a directory.
    struct stat st {};
    if (error == ENOTDIR && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      return Error({}, ErrorCode::NotAFolder);
    }
    return system_error(error);
  }
  auto* impl = new Impl;
  impl->fd.reset(fd);
  impl->path = path;
  return FolderHandle(impl);
}

Result<std::string> FolderHandle::identity() const {
  PosixIdentityFacts facts;
  struct statx stx {};
  if (::statx(impl_->fd.get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_BTIME, &stx) == 0) {
    if (!S_ISDIR(stx.stx_mode)) return Error({}, ErrorCode::NotAFolder);
    facts.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    facts.inode = stx.stx_ino;
    if (stx.stx_mask & STATX_BTIME) {
      facts.birth_time_ns = static_cast<uint64_t>(stx.stx_btime.tv_sec) * 1000000000ull + stx.stx_btime.tv_nsec;
    }
  } else if (errno == ENOSYS) {
    struct stat st {};
    if (::fstat(impl_->fd.get(), &st) != 0) return system_error(errno);
    if (!S_ISDIR(st.st_mode)) return Error({}, ErrorCode::NotAFolder);
    facts.device = st.st_dev;
    facts.inode = st.st_ino;
  } else {
    return system_error(errno);
  }
  facts.file_handle = file_handle_of(impl_->fd.get());
  if (!facts.birth_time_ns && !facts.file_handle) facts.final_path = final_path_of(impl_->fd.get(), impl_->path);
  return choose_posix_identity(facts);
}

size_t open_handle_count() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return 0;
  size_t count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count;
}

Status check_folder_root(const std::string&) {
  UniqueFd fd(::open("/", O_PATH | O_CLOEXEC));
  if (!fd.valid()) return system_error(errno);
  return {};
}

}  // namespace aruv::platform
