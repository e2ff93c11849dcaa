#pragma once
// The "workspace" extension message: "pick" opens the folder dialog, "validate" re-checks a path
// the extension already holds. Each runs on a thread of its own and answers with one
// "workspace_result" posted through the browser bridge.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "bridge/browser_bridge.h"
#include "workspace/folder_dialog.h"
#include "util/thread_group.h"
#include "workspace/folder.h"

namespace aruv {

class WorkspacePicker : public std::enable_shared_from_this<WorkspacePicker> {
 public:
  // The OS pieces, replaceable in tests; without `show_dialog`, the picker's own FolderDialogs.
  struct Seams {
    std::function<platform::FolderChoice()> show_dialog;
    std::function<Result<WorkspaceFolder>(const std::string&)> resolve = resolve_folder;
  };

  static std::shared_ptr<WorkspacePicker> create(std::shared_ptr<BrowserBridge> bridge);
  static std::shared_ptr<WorkspacePicker> create(std::shared_ptr<BrowserBridge> bridge, Seams seams);

  // Called on the thread that reads extension messages; returns at once.
  void handle(const Json& message);

  // Host shutdown: closes open dialogs, then waits up to `wait` for the request threads;
  // true when they all ended.
  bool shutdown(std::chrono::milliseconds wait);

  bool picker_busy() const { return picker_busy_.load(); }

 private:
  WorkspacePicker(std::shared_ptr<BrowserBridge> bridge, Seams seams);
  void pick(const std::string& request_id);
  void validate(const std::string& request_id, const std::string& path);
  // Runs the work on a new thread; the error text when no thread could be started.
  Status start_worker(std::function<void()> work);

  std::shared_ptr<BrowserBridge> bridge_;
  FolderDialogs dialogs_;
  Seams seams_;
  // At most one folder dialog per host.
  std::atomic<bool> picker_busy_{false};

  ThreadGroup workers_;  // request threads
};

}  // namespace aruv
