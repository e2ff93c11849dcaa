#include "platform/folder_dialog.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/program_lookup.h"

namespace aruv::platform {

namespace {

constexpr size_t kMaxCaptured = 64 * 1024;
// The wait sleeps in the kernel until the exit; this only bounds one call.
constexpr auto kExitWait = std::chrono::minutes(1);

Error failed(std::string message) { return make_error(std::move(message)); }

// The dialogs now open, so that shutdown can end them.
std::mutex g_open_lock;
std::set<Process*> g_open;

// Keeps the first kMaxCaptured bytes and reads on to the end, so the dialog never blocks on a full pipe.
void capture(Reader& from, std::string& into) {
  char buffer[4096];
  for (;;) {
    auto n = from.read(buffer, sizeof buffer);
    if (!n || *n == 0) return;
    into.append(buffer, std::min(*n, kMaxCaptured - std::min(kMaxCaptured, into.size())));
  }
}

struct DialogRun {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs the dialog to its end; the error text when it cannot be started.
Result<DialogRun> run_dialog(const std::string& program, std::vector<std::string> args) {
  ProcessSpec launch;
  launch.program = program;
  launch.args = std::move(args);
  launch.stdout_mode = StdioMode::Pipe;
  launch.stderr_mode = StdioMode::Pipe;
  // The installation token is for agent turns only.
  launch.env_changes = {{"ARUV_BROWSER_TOKEN", std::nullopt}};
  // Registered under the lock it starts under, so a shutdown never misses a dialog that started.
  std::unique_lock<std::mutex> registry(g_open_lock);
  auto spawned = Process::spawn(launch);
  ARUV_TRY(spawned);
  Process& process = *spawned;
  g_open.insert(&process);
  registry.unlock();
  ChildPipes pipes = process.take_pipes();

  DialogRun run;
  std::thread err_reader;
  try {
    err_reader = std::thread([&] { capture(*pipes.stderr_pipe, run.err); });
  } catch (const std::system_error& e) {
    std::lock_guard<std::mutex> guard(g_open_lock);
    g_open.erase(&process);
    return make_error(e.what());
  }
  // The dialog's exit ends the wait even if something it left behind holds the pipes open:
  // waiting for the exit on this thread, and reading stdout until the tree is gone.
  std::thread out_reader;
  try {
    out_reader = std::thread([&] { capture(*pipes.stdout_pipe, run.out); });
  } catch (const std::system_error& e) {
    process.kill_tree();
    if (pipes.abandon) pipes.abandon->abandon();
    err_reader.join();
    std::lock_guard<std::mutex> guard(g_open_lock);
    g_open.erase(&process);
    return make_error(e.what());
  }
  Result<std::optional<ExitStatus>> seen = std::optional<ExitStatus>();
  do {
    seen = process.wait_for(kExitWait);
  } while (seen && !*seen);
  {
    std::lock_guard<std::mutex> guard(g_open_lock);
    g_open.erase(&process);
  }
  process.kill_tree();
  if (pipes.abandon) pipes.abandon->abandon();
  out_reader.join();
  err_reader.join();
  ARUV_TRY(seen);
  run.status = **seen;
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
  if (auto zenity = find_program("zenity")) {
    program = *zenity;
    args = {"--file-selection", "--directory"};
  } else if (auto kdialog = find_program("kdialog")) {
    program = *kdialog;
    args = {"--getexistingdirectory"};
  } else {
    return failed("No folder dialog is available. Install zenity or kdialog.");
  }

  auto ran = run_dialog(program, args);
  if (!ran) return failed("Cannot open the folder dialog: Cannot start " + program + ": " + ran.error().message);
  const DialogRun& run = *ran;

  // Both programs exit with 1 on cancel, and so does zenity when it finds no display.
  bool no_display = run.err.find("cannot open display") != std::string::npos;
  bool exited = run.status.kind == ExitStatus::Kind::Exited;
  if (exited && run.status.code == 1 && !no_display) return std::optional<std::string>();
  if (run.status.success()) {
    std::string path = run.out;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (path.empty()) return failed("The folder dialog returned no folder");
    return std::optional<std::string>(std::move(path));
  }
  std::string detail = last_line(run.err);
  if (detail.empty()) {
    detail = exited ? "exit code " + std::to_string(run.status.code) : "signal " + std::to_string(run.status.code);
  }
  return failed("The folder dialog failed: " + detail);
}

void close_folder_dialogs() {
  std::lock_guard<std::mutex> guard(g_open_lock);
  for (Process* process : g_open) process->kill_tree();
}

}  // namespace aruv::platform
