/*
 * Gathers what a caller needs to judge a path: what it is, who owns it and who may change it. It
 * reports facts and leaves the decision to the caller. Links are described themselves, not
 * followed, and their targets are read separately.
 */
#include "platform/file_trust.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix/os_error.h"

namespace aruv::platform {

Result<EntryTrust> entry_trust(const std::string& path) {
  struct stat st {};
  EntryTrust trust;
  if (::lstat(path.c_str(), &st) != 0) {
    // Nothing at the path is an answer, not an error: `trust` goes back with its default values.
    if (errno == ENOENT || errno == ENOTDIR) return trust;
    return make_error(last_os_error_text());
  }
  trust.kind = S_ISLNK(st.st_mode)   ? EntryTrust::Kind::Link
               : S_ISDIR(st.st_mode) ? EntryTrust::Kind::Folder
               : S_ISREG(st.st_mode) ? EntryTrust::Kind::File
                                     : EntryTrust::Kind::Other;
  trust.ours = st.st_uid == ::geteuid();
  trust.admin = st.st_uid == 0;
  trust.mode = st.st_mode & 07777;
  // A link's own mode bits do not control access, so they are not counted.
  trust.writable_by_others = !S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  trust.sticky = (st.st_mode & S_ISVTX) != 0;
  trust.executable = S_ISREG(st.st_mode) ? ::access(path.c_str(), X_OK) == 0 : true;
  return trust;
}

Result<std::optional<std::string>> link_target(const std::string& path) {
  std::vector<char> buffer(4096);
  ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (n < 0) {
    // EINVAL means the path exists but is no link; like a missing path it gives an empty optional.
    if (errno == EINVAL || errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>{};
    return make_error(last_os_error_text());
  }
  // readlink cuts a long target without saying so, so a full buffer is taken as cut.
  if (static_cast<size_t>(n) >= buffer.size()) return make_error("the link's target is too long");
  return std::optional<std::string>(std::string(buffer.data(), static_cast<size_t>(n)));
}

std::string user_name() {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name) return {};
  return found->pw_name;
}

}  // namespace aruv::platform
