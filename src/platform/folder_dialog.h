#pragma once
// The system's own folder chooser, where it has one. Windows: the file-open dialog in folder
// mode, on its own single-threaded COM apartment. Elsewhere there is none: a program shows it
// (workspace/folder_dialog.h).
#include <optional>
#include <string>

#include "platform/folder_identity.h"

namespace aruv::platform {

// The folder as the dialog returned it, nothing when the user cancelled, or why the dialog failed
// (a folder failure, see folder_identity.h).
using FolderDialogResult = Result<std::optional<std::string>>;

// Shows the dialog without an owner window and waits for the user, on the calling thread;
// nothing when the system has no dialog of its own. It lives inside this process and ends with it.
std::optional<FolderDialogResult> show_system_folder_dialog();

}  // namespace aruv::platform
