#pragma once
// The system's own folder chooser, where it has one. Windows: the file-open dialog in folder
// mode, on its own single-threaded COM apartment. Elsewhere there is none: a program shows it
// (workspace/folder_dialog.h).
#include <string>
#include <utility>

#include "platform/folder_identity.h"

namespace aruv::platform {

// What a folder dialog came back with.
struct FolderChoice {
  enum class Kind {
    Chosen,       // `path`, as the dialog returned it
    Cancelled,    // by the user
    Failed,       // `error`: a folder failure, see folder_identity.h
    Unavailable,  // the system has no dialog of its own
  };
  Kind kind = Kind::Unavailable;
  std::string path;
  Error error;

  static FolderChoice chosen(std::string path) { return {Kind::Chosen, std::move(path), {}}; }
  static FolderChoice cancelled() { return {Kind::Cancelled, {}, {}}; }
  static FolderChoice failed(Error error) { return {Kind::Failed, {}, std::move(error)}; }
  static FolderChoice unavailable() { return {}; }
};

// Shows the dialog without an owner window and waits for the user, on the calling thread;
// Unavailable when the system has no dialog of its own. It lives inside this process and ends
// with it.
FolderChoice show_system_folder_dialog();

}  // namespace aruv::platform
