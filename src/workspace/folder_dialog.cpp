#include "workspace/folder_dialog.h"

#include <algorithm>
#include <chrono>

#include "platform/program_lookup.h"
#include "supervise/supervised_child.h"

namespace aruv {
namespace {

constexpr size_t kMaxCaptured = 64 * 1024;
// After the exit and the kill of what the dialog left, its error output ends at once unless
// something out of our reach holds the pipe.
constexpr std::chrono::milliseconds kErrorEndWait{2000};

std::string last_line(const std::string& text) {
  size_t end = text.find_last_not_of("\r\n \t");
  if (end == std::string::npos) return {};
  size_t start = text.find_last_of('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, end + 1 - start);
}

}  // namespace

platform::FolderChoice read_dialog_run(const DialogRun& run) {
  // Both programs exit with 1 on cancel, and so does zenity when it finds no display.
  const bool no_display = run.err.find("cannot open display") != std::string::npos;
  const bool exited = run.status.kind == platform::ExitStatus::Kind::Exited;
  if (exited && run.status.code == 1 && !no_display) return platform::FolderChoice::cancelled();
  if (run.status.success()) {
    std::string path = run.out;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (path.empty()) return platform::FolderChoice::failed(make_error("The folder dialog returned no folder"));
    return platform::FolderChoice::chosen(std::move(path));
  }
  std::string detail = last_line(run.err);
  if (detail.empty())
    detail = (exited ? "exit code " : "signal ") + std::to_string(run.status.code);
  return platform::FolderChoice::failed(make_error("The folder dialog failed: " + detail));
}

platform::FolderChoice FolderDialogs::show() {
  if (auto shown = platform::show_system_folder_dialog(); shown.kind != platform::FolderChoice::Kind::Unavailable)
    return shown;
  std::string program;
  std::vector<std::string> args;
  if (auto zenity = platform::find_program("zenity")) {
    program = *zenity;
    args = {"--file-selection", "--directory"};
  } else if (auto kdialog = platform::find_program("kdialog")) {
    program = *kdialog;
    args = {"--getexistingdirectory"};
  } else {
    return platform::FolderChoice::failed(make_error("No folder dialog is available. Install zenity or kdialog."));
  }
  auto ran = run(program, std::move(args));
  if (!ran) return platform::FolderChoice::failed(std::move(ran).take_error());
  return read_dialog_run(*ran);
}

Result<DialogRun> FolderDialogs::run(const std::string& program, std::vector<std::string> args) {
  platform::ProcessSpec launch;
  launch.program = program;
  launch.args = std::move(args);
  launch.stdout_mode = platform::StdioMode::Pipe;
  launch.stderr_mode = platform::StdioMode::Pipe;
  // The installation token is for agent turns only.
  launch.env_changes = {{"ARUV_BROWSER_TOKEN", std::nullopt}};
  // Started under the lock that close_all takes, so that it never misses a dialog.
  std::unique_lock<std::mutex> guard(lock_);
  if (closed_) return make_error("Aruv Browser is shutting down.");
  ARUV_ASSIGN_OR_RETURN(platform::Process process, platform::Process::spawn(launch),
                        "Cannot open the folder dialog: Cannot start " + program);
  open_.insert(&process);
  guard.unlock();

  // Declared after the process, so that it ends (killing the tree) before the handle goes.
  auto child = SupervisedChild::adopt(process);
  StreamLimits limits;
  limits.line_cap = kMaxCaptured;
  if (auto started = child->start_streams(limits); !started) {
    forget(process);
    return std::move(started).take_error().with_context("Cannot open the folder dialog");
  }
  DialogRun run;
  // No deadline: the user takes the time they need; close_all ends the wait by killing the tree.
  auto exit = child->read_to_exit(
      [&](std::string& line) { run.out.append(line, 0, kMaxCaptured - std::min(kMaxCaptured, run.out.size())); },
      SupervisedChild::Clock::time_point::max(), {});
  forget(process);
  // What the dialog left behind goes with the request.
  child->kill_tree();
  run.err = child->error_tail(kErrorEndWait);
  child->end();
  ARUV_TRY(exit, "Cannot open the folder dialog");
  if (!*exit) return make_error("The folder dialog did not end.");  // no deadline: not reached
  run.status = **exit;
  return run;
}

void FolderDialogs::forget(platform::Process& process) {
  std::lock_guard<std::mutex> guard(lock_);
  open_.erase(&process);
}

void FolderDialogs::close_all() {
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = true;
  for (platform::Process* process : open_) process->kill_tree();
}

}  // namespace aruv
