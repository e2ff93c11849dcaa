#pragma once
// The "workspace" extension message: "pick" opens the folder dialog, "validate" re-checks a path
// the extension already holds. Each runs on a thread of its own and answers with one
// "workspace_result" posted through the browser bridge.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <thread>
#include <mutex>

#include "bridge/browser_bridge.h"
#include "platform/folder_dialog.h"
#include "workspace/folder.h"

namespace aruv {

class WorkspacePicker : public std::enable_shared_from_this<WorkspacePicker> {
 public:
  // The OS pieces, replaceable in tests.
  struct Seams {
    std::function<platform::FolderDialogResult()> show_dialog = platform::show_folder_dialog;
    std::function<Result<WorkspaceFolder>(const std::string&)> resolve = resolve_folder;
  };

  static std::shared_ptr<WorkspacePicker> create(std::shared_ptr<BrowserBridge> bridge);
  static std::shared_ptr<WorkspacePicker> create(std::shared_ptr<BrowserBridge> bridge, Seams seams);

  // Called on the thread that reads extension messages; returns at once.
  void handle(const Json& message);

  // Host shutdown: closes open dialogs, then waits up to `wait` for the request threads.
  void shutdown(std::chrono::milliseconds wait);

  bool picker_busy() const { return picker_busy_.load(); }

  ~WorkspacePicker();

 private:
  WorkspacePicker(std::shared_ptr<BrowserBridge> bridge, Seams seams);
  void pick(const std::string& request_id);
  void validate(const std::string& request_id, const std::string& path);
  // Runs the work on a new thread; the error text when no thread could be started.
  std::optional<std::string> start_worker(std::function<void()> work);

  std::shared_ptr<BrowserBridge> bridge_;
  Seams seams_;
  // At most one folder dialog per host.
  std::atomic<bool> picker_busy_{false};

  // Request threads are joined, never detached while running: mingw's thread library can start a
  // new thread with a recycled, cleared start record when detached threads end in quick
  // succession. Finished ones are joined when the next one starts.
  struct Worker {
    std::thread thread;
    bool done = false;
  };
  std::mutex workers_lock_;
  std::condition_variable workers_done_;
  std::list<Worker> workers_;
};

}  // namespace aruv
