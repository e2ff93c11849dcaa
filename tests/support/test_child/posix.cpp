#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "os.h"

namespace test_child {

void init_streams() {}

uint32_t own_pid() { return static_cast<uint32_t>(::getpid()); }

uint32_t start_copy(const std::vector<std::string>& args, bool leave_group) {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 0;
  self[n] = '\0';
  std::vector<std::string> text = {self};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (leave_group) ::setsid();
    ::execv(self, argv.data());
    ::_exit(127);
  }
  if (pid < 0) return 0;
  // Reported only once it has left, so that a kill of our group cannot reach it by accident.
  while (leave_group && ::getsid(pid) != pid) ::usleep(1000);
  return static_cast<uint32_t>(pid);
}

std::string open_descriptors() {
  std::string out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return out;
  int own = ::dirfd(dir);
  while (dirent* d = ::readdir(dir)) {
    if (d->d_name[0] < '0' || d->d_name[0] > '9') continue;
    int fd = std::atoi(d->d_name);
    if (fd > 2 && fd != own) out += (out.empty() ? "" : " ") + std::string(d->d_name);
  }
  ::closedir(dir);
  return out;
}

void exit_with(uint32_t code) {
  std::fflush(nullptr);
  ::_exit(static_cast<int>(code & 0xFF));
}

}  // namespace test_child
