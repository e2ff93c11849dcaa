#pragma once
// The folder chooser of the "pick" request: the system's own where it has one, else zenity or
// kdialog as a supervised child, ended with its tree when its request ends or the dialogs close.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/folder_dialog.h"
#include "platform/process.h"

namespace aruv {

// How a dialog program ended, its output and the start of its error output.
struct DialogRun {
  platform::ExitStatus status;
  std::string out;
  std::string err;
};

// The choice a dialog program's run stands for: the folder, a cancel, or why the dialog failed.
platform::FolderChoice read_dialog_run(const DialogRun& run);

class FolderDialogs {
 public:
  // Shows a dialog and waits for the user, on the calling thread, which lives until it returns.
  // Never Unavailable: without a dialog program that is a failure.
  platform::FolderChoice show();

  // Ends every dialog program open now, with its tree; later dialogs are refused.
  void close_all();

 private:
  Result<DialogRun> run(const std::string& program, std::vector<std::string> args);
  void forget(platform::Process& process);

  std::mutex lock_;
  std::set<platform::Process*> open_;
  bool closed_ = false;
};

}  // namespace aruv
