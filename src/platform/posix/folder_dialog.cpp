#include "platform/folder_dialog.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/env.h"
#include "platform/posix/os_error.h"

namespace aruv::platform {

namespace {

using Status = FolderDialogResult::Status;

constexpr size_t kMaxCaptured = 64 * 1024;

FolderDialogResult failed(std::string message) {
  FolderDialogResult r;
  r.status = Status::failed;
  r.error = FolderError{FolderErrorKind::plain, std::move(message)};
  return r;
}

// Process groups of the dialogs now open; each child leads its own group.
std::mutex g_open_lock;
std::set<pid_t> g_open_groups;

std::optional<std::string> find_on_path(const std::string& name) {
  auto path = env_var("PATH");
  if (!path || !*path) return std::nullopt;
  const std::string& list = **path;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    start = end + 1;
    // An empty entry would mean the current folder; never run a program from there.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() { close_both(); }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  void close_both() {
    close_read();
    close_write();
  }
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

struct ChildRun {
  int wait_status = 0;
  std::string out;
  std::string err;
};

// Reads what is ready on the open pipes; closes a pipe at its end.
void drain(Pipe& pipe, std::string& into) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(pipe.read, buffer, sizeof buffer);
    if (n > 0) {
      size_t keep = std::min(static_cast<size_t>(n), kMaxCaptured - std::min(kMaxCaptured, into.size()));
      into.append(buffer, keep);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    pipe.close_read();
    return;
  }
}

// Starts the program with all three streams piped, in a process group of its own that dies
// with this thread, and waits for it. The error text when it cannot be started.
std::variant<ChildRun, std::string> run_child(const std::string& program, const std::vector<std::string>& args) {
  Pipe in, out, err, exec_error;
  if (!in.open() || !out.open() || !err.open() || !exec_error.open()) return last_os_error_text();
  for (int fd : {out.read, err.read}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t parent = ::getpid();

  std::unique_lock<std::mutex> registry(g_open_lock);
  pid_t pid = ::fork();
  if (pid < 0) return last_os_error_text();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in.read, 0);
    ::dup2(out.write, 1);
    ::dup2(err.write, 2);
    ::execv(program.c_str(), argv.data());
    int e = errno;
    ssize_t ignored = ::write(exec_error.write, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  g_open_groups.insert(pid);
  registry.unlock();

  in.close_both();  // the dialog reads nothing
  out.close_write();
  err.close_write();
  exec_error.close_write();

  int exec_errno = 0;
  ssize_t got;
  do {
    got = ::read(exec_error.read, &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);

  ChildRun run;
  for (;;) {
    // The leader's exit ends the wait even if something it left behind holds the pipes open.
    siginfo_t info{};
    bool exited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    std::vector<pollfd> fds;
    if (out.read >= 0) fds.push_back({out.read, POLLIN, 0});
    if (err.read >= 0) fds.push_back({err.read, POLLIN, 0});
    if (fds.empty() && exited) break;
    if (!fds.empty()) ::poll(fds.data(), fds.size(), exited ? 0 : 100);
    else ::poll(nullptr, 0, 100);
    if (out.read >= 0) drain(out, run.out);
    if (err.read >= 0) drain(err, run.err);
    if (exited) break;
  }

  {
    // The leader is a zombie until reaped, so its group id cannot have been reused yet.
    std::lock_guard<std::mutex> guard(g_open_lock);
    ::kill(-pid, SIGKILL);
    g_open_groups.erase(pid);
  }
  while (::waitpid(pid, &run.wait_status, 0) < 0 && errno == EINTR) {
  }
  if (got == sizeof exec_errno) return "Cannot start " + program + ": " + os_error_text(exec_errno);
  return run;
}

std::string last_line(const std::string& text) {
  size_t end = text.find_last_not_of("\r\n \t");
  if (end == std::string::npos) return {};
  size_t start = text.find_last_of('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, end + 1 - start);
}

}  // namespace

FolderDialogResult show_folder_dialog() {
  std::string program;
  std::vector<std::string> args;
  if (auto zenity = find_on_path("zenity")) {
    program = *zenity;
    args = {"--file-selection", "--directory"};
  } else if (auto kdialog = find_on_path("kdialog")) {
    program = *kdialog;
    args = {"--getexistingdirectory"};
  } else {
    return failed("No folder dialog is available. Install zenity or kdialog.");
  }

  auto ran = run_child(program, args);
  if (auto* error = std::get_if<std::string>(&ran)) return failed("Cannot open the folder dialog: " + *error);
  const ChildRun& run = std::get<ChildRun>(ran);

  // Both programs exit with 1 on cancel, and so does zenity when it finds no display.
  bool no_display = run.err.find("cannot open display") != std::string::npos;
  if (WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 1 && !no_display) {
    FolderDialogResult r;
    r.status = Status::cancelled;
    return r;
  }
  if (WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 0) {
    std::string path = run.out;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (path.empty()) return failed("The folder dialog returned no folder");
    FolderDialogResult r;
    r.status = Status::selected;
    r.path = std::move(path);
    return r;
  }
  std::string detail = last_line(run.err);
  if (detail.empty()) {
    detail = WIFEXITED(run.wait_status) ? "exit code " + std::to_string(WEXITSTATUS(run.wait_status))
                                        : "signal " + std::to_string(WTERMSIG(run.wait_status));
  }
  return failed("The folder dialog failed: " + detail);
}

void close_folder_dialogs() {
  std::lock_guard<std::mutex> guard(g_open_lock);
  for (pid_t group : g_open_groups) ::kill(-group, SIGKILL);
}

}  // namespace aruv::platform
