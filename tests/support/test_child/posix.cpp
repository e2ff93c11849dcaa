/*
 * Starts further copies of the running program with fork and execve and hands back their process
 * ids, beside a few small process queries. Both starters let self_args build the argument vector
 * first, so that the forked side has little left to do but make system calls. Only the daemon's
 * helper is waited for here; a copy's exit status is not collected.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

extern char** environ;

#include "os.h"

namespace test_child {

void init_streams() {}

uint32_t own_pid() { return static_cast<uint32_t>(::getpid()); }

namespace {

// argv points into text, so a filled value must not be copied or have its text changed.
struct SelfArgs {
  std::string self;
  std::vector<std::string> text;
  std::vector<char*> argv;
};

// Pointers are taken only once text is complete, since growing it could move the strings they
// point into. For {"sleep", "600000"} argv holds our path, sleep, 600000 and the null that execve
// needs at the end.
bool self_args(const std::vector<std::string>& args, SelfArgs& out) {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = '\0';
  out.self = self;
  out.text = {self};
  out.text.insert(out.text.end(), args.begin(), args.end());
  for (auto& a : out.text) out.argv.push_back(a.data());
  out.argv.push_back(nullptr);
  return true;
}

}  // namespace

uint32_t start_copy(const std::vector<std::string>& args, Away away, bool bare) {
  SelfArgs run;
  if (!self_args(args, run)) return 0;
  // Sends out what we have buffered, so that it precedes the copy's output.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (away == Away::Session) ::setsid();
    if (away == Away::Group) ::setpgid(0, 0);
    char* no_environment[] = {nullptr};
    ::execve(run.self.c_str(), run.argv.data(), bare ? no_environment : environ);
    ::_exit(127);
  }
  if (pid < 0) return 0;
  // Reported only once it has left, so that a kill of our group cannot reach it by accident.
  while (away == Away::Session && ::getsid(pid) != pid) ::usleep(1000);
  while (away == Away::Group && ::getpgid(pid) != pid) ::usleep(1000);
  return static_cast<uint32_t>(pid);
}

uint32_t start_daemon(const std::vector<std::string>& args, bool keep_output, bool bare) {
  SelfArgs run;
  if (!self_args(args, run)) return 0;
  int report[2];
  if (::pipe(report) != 0) return 0;
  // Closed by the daemon's exec: the helper reports only once the daemon runs its program, so a
  // caller never meets it half-way through exec.
  int started[2];
  if (::pipe2(started, O_CLOEXEC) != 0) return 0;
  std::fflush(nullptr);
  pid_t helper = ::fork();
  if (helper == 0) {
    ::close(report[0]);
    ::setsid();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(report[1]);
      if (!keep_output) {
        int null_fd = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) ::dup2(null_fd, fd);
      }
      char* no_environment[] = {nullptr};
      ::execve(run.self.c_str(), run.argv.data(), bare ? no_environment : environ);
      ::_exit(127);
    }
    ::close(started[1]);
    // No byte ever comes: the read returns 0 once the last write end is closed, so the helper and
    // the original process must both close theirs.
    char byte;
    while (::read(started[0], &byte, 1) < 0 && errno == EINTR) {
    }
    (void)!::write(report[1], &pid, sizeof pid);
    ::_exit(0);
  }
  ::close(started[0]);
  ::close(started[1]);
  ::close(report[1]);
  pid_t pid = 0;
  ssize_t got = helper > 0 ? ::read(report[0], &pid, sizeof pid) : 0;
  ::close(report[0]);
  if (helper > 0) ::waitpid(helper, nullptr, 0);
  return got == sizeof pid ? static_cast<uint32_t>(pid) : 0;
}

std::string open_descriptors() {
  std::string out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return out;
  // Listing the folder opens a descriptor itself, which must not be counted.
  int own = ::dirfd(dir);
  while (dirent* d = ::readdir(dir)) {
    if (d->d_name[0] < '0' || d->d_name[0] > '9') continue;
    int fd = std::atoi(d->d_name);
    if (fd > 2 && fd != own) out += (out.empty() ? "" : " ") + std::string(d->d_name);
  }
  ::closedir(dir);
  return out;
}

// An exit status keeps eight bits: 0x1FF ends as 255.
void exit_with(uint32_t code) {
  std::fflush(nullptr);
  ::_exit(static_cast<int>(code & 0xFF));
}

}  // namespace test_child
