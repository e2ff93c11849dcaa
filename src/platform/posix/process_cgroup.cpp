#include "platform/posix/process_cgroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/posix/process_guard.h"
#include "platform/posix/process_tree.h"

namespace aruv::platform {
namespace {

// The kill's wait for an emptied cgroup when its folder is removed as the handle goes.
constexpr std::chrono::milliseconds kRemoveWait(1000);
constexpr int kMaxKillRounds = 100;
// Empty tree cgroups kept for the next trees.
constexpr size_t kMaxSpare = 8;

std::atomic<bool> g_refused{false};
std::mutex g_pending_lock;
std::vector<std::string>& pending() {
  static std::vector<std::string> names;
  return names;
}

// Only the name: an idle host holds no descriptor for them.
struct Spare {
  std::string name;
  bool watched;
};
std::mutex g_spare_lock;
std::vector<Spare>& spares() {
  static std::vector<Spare> kept;
  return kept;
}

// "\040" and the like in a mount point.
std::string unescape_mount_path(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Our own cgroup's folder: the cgroup2 mount joined with the path /proc/self/cgroup gives.
std::string own_cgroup_folder() {
  std::ifstream cgroups("/proc/self/cgroup");
  std::string line, path;
  while (std::getline(cgroups, line)) {
    if (line.rfind("0::", 0) == 0) path = line.substr(3);
  }
  if (path.empty() || path.front() != '/') return {};
  std::ifstream mounts("/proc/self/mountinfo");
  while (std::getline(mounts, line)) {
    size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream after(line.substr(dash + 3));
    std::string type;
    after >> type;
    if (type != "cgroup2") continue;
    std::istringstream fields(line.substr(0, dash));
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    root = unescape_mount_path(root);
    // A mount of part of the hierarchy holds only the cgroups below its root.
    if (root != "/") {
      if (path.rfind(root, 0) != 0 || (path.size() > root.size() && path[root.size()] != '/')) continue;
      path = path.substr(root.size());
    }
    return unescape_mount_path(point) + (path == "/" ? "" : path);
  }
  return {};
}

bool host_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Folders "aruv-<pid>-<n>" of hosts that ended with their guard (both killed at once), now empty.
void remove_stale(int base) {
  int dup = ::fcntl(base, F_DUPFD_CLOEXEC, 3);
  if (dup < 0) return;
  DIR* dir = ::fdopendir(dup);
  if (!dir) {
    ::close(dup);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (std::strncmp(name, "aruv-", 5) != 0) continue;
    char* end = nullptr;
    long pid = std::strtol(name + 5, &end, 10);
    if (pid <= 0 || !end || *end != '-' || pid == ::getpid() || host_alive(static_cast<pid_t>(pid))) continue;
    stale.push_back(name);
  }
  ::closedir(dir);
  // A folder that still holds processes is refused (EBUSY) and stays.
  for (const auto& name : stale) ::unlinkat(base, name.c_str(), AT_REMOVEDIR);
}

int open_base() {
  const std::string folder = own_cgroup_folder();
  if (folder.empty()) return -1;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Moving a child in needs the right to write our own cgroup's list of processes too.
  if (::faccessat(fd, "cgroup.procs", W_OK, AT_EACCESS) != 0) {
    ::close(fd);
    return -1;
  }
  remove_stale(fd);
  return fd;
}

// Kinds of refusal that will not change while the host runs.
bool lasting_refusal(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOTDIR ||
         error == EOPNOTSUPP || error == ENOTSUP;
}

bool write_text_at(int dir, const char* file, const char* text, size_t size) {
  UniqueFd fd(::openat(dir, file, O_WRONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  ssize_t n;
  while ((n = ::write(fd.get(), text, size)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(size);
}

long now_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

bool events_populated(int events) {
  char buffer[256];
  ssize_t n;
  while ((n = ::pread(events, buffer, sizeof buffer - 1, 0)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return false;
  buffer[n] = '\0';
  const char* at = std::strstr(buffer, "populated ");
  return at && at[10] == '1';
}

// Where the kernel has no cgroup.kill (before 5.14): frozen, so none forks meanwhile, then
// every listed process killed.
void kill_listed(int dir) {
  write_text_at(dir, "cgroup.freeze", "1", 1);
  for (int round = 0; round < kMaxKillRounds; ++round) {
    UniqueFd procs(::openat(dir, "cgroup.procs", O_RDONLY | O_CLOEXEC));
    if (!procs.valid()) return;
    bool any = false;
    for_each_listed_number(procs.get(), [&](long value) {
      ::kill(static_cast<pid_t>(value), SIGKILL);
      any = true;
    });
    if (!any) break;
  }
  // So that a cgroup used again does not freeze its next tree.
  write_text_at(dir, "cgroup.freeze", "0", 1);
}

// Kept for removing the folders already made, also once new ones are refused.
int base_fd() {
  static const int base = open_base();
  return base;
}

}  // namespace

int tree_cgroup_base_fd() { return g_refused.load() ? -1 : base_fd(); }

void kill_cgroup_at(int dir, int bound_ms) {
  if (!write_text_at(dir, "cgroup.kill", "1", 1)) kill_listed(dir);
  UniqueFd events(::openat(dir, "cgroup.events", O_RDONLY | O_CLOEXEC));
  if (!events.valid()) return;
  const long deadline = now_ms() + bound_ms;
  // The kernel marks the file changed when the last process has gone.
  while (events_populated(events.get())) {
    const long left = deadline - now_ms();
    if (left <= 0) return;
    pollfd fd{events.get(), POLLPRI, 0};
    ::poll(&fd, 1, static_cast<int>(left));
  }
}

std::optional<TreeCgroup> TreeCgroup::create() {
  const int base = tree_cgroup_base_fd();
  if (base < 0) return std::nullopt;
  {
    std::lock_guard<std::mutex> guard(g_spare_lock);
    while (!spares().empty()) {
      Spare spare = std::move(spares().back());
      spares().pop_back();
      UniqueFd dir(::openat(base, spare.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      UniqueFd events(dir.valid() ? ::openat(dir.get(), "cgroup.events", O_RDONLY | O_CLOEXEC) : -1);
      if (events.valid() && !events_populated(events.get()))
        return TreeCgroup(std::move(dir), std::move(events), std::move(spare.name), spare.watched);
      // Gone, or something moved into it meanwhile: not ours to use; removed at the host's end.
      std::lock_guard<std::mutex> pending_guard(g_pending_lock);
      pending().push_back(spare.name);
    }
  }
  static std::atomic<uint64_t> number{0};
  std::string name = "aruv-" + std::to_string(::getpid()) + "-" + std::to_string(++number);
  if (::mkdirat(base, name.c_str(), 0755) != 0) {
    if (lasting_refusal(errno)) g_refused.store(true);
    return std::nullopt;
  }
  UniqueFd dir(::openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  UniqueFd events(dir.valid() ? ::openat(dir.get(), "cgroup.events", O_RDONLY | O_CLOEXEC) : -1);
  if (!events.valid()) {
    ::unlinkat(base, name.c_str(), AT_REMOVEDIR);
    return std::nullopt;
  }
  return TreeCgroup(std::move(dir), std::move(events), std::move(name), false);
}

TreeCgroup::~TreeCgroup() { remove(); }

bool TreeCgroup::adopt(pid_t pid) {
  const std::string text = std::to_string(pid);
  if (!write_text_at(dir_.get(), "cgroup.procs", text.data(), text.size())) {
    if (lasting_refusal(errno)) g_refused.store(true);
    return false;
  }
  adopted();
  return true;
}

void TreeCgroup::adopted() {
  if (!watched_) guard_watch_cgroup(dir_.get(), name_.c_str());
  watched_ = true;
}

bool TreeCgroup::populated() const { return events_.valid() && events_populated(events_.get()); }

void TreeCgroup::kill(std::chrono::milliseconds bound) {
  if (dir_.valid()) kill_cgroup_at(dir_.get(), static_cast<int>(bound.count()));
}

void TreeCgroup::remove() {
  if (!dir_.valid()) return;
  if (!populated()) {
    std::lock_guard<std::mutex> guard(g_spare_lock);
    if (spares().size() < kMaxSpare) {
      spares().push_back(Spare{name_, watched_});
      dir_.reset();
      events_.reset();
      return;
    }
  }
  const int base = base_fd();
  dir_.reset();
  events_.reset();
  if (base < 0) return;
  if (::unlinkat(base, name_.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
    if (watched_) guard_forget_cgroup(name_.c_str());
    return;
  }
  // Still holds a process (one stuck in the kernel, or a tree left running): the guard keeps it.
  std::lock_guard<std::mutex> guard(g_pending_lock);
  pending().push_back(name_);
}

void remove_left_cgroups() {
  const int base = base_fd();
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> guard(g_spare_lock);
    for (auto& spare : spares()) names.push_back(std::move(spare.name));
    spares().clear();
  }
  {
    std::lock_guard<std::mutex> guard(g_pending_lock);
    names.insert(names.end(), pending().begin(), pending().end());
    pending().clear();
  }
  for (const auto& name : names) {
    UniqueFd dir(::openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) kill_cgroup_at(dir.get(), static_cast<int>(kRemoveWait.count()));
    if (::unlinkat(base, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) guard_forget_cgroup(name.c_str());
  }
}

}  // namespace aruv::platform
