#pragma once
// The system's folder chooser. Windows: the file-open dialog in folder mode, on its own
// single-threaded COM apartment. Elsewhere: zenity or kdialog as a child process.
#include <optional>
#include <string>

#include "platform/folder_identity.h"

namespace aruv::platform {

// The folder as the dialog returned it, nothing when the user cancelled, or why the dialog failed
// (a folder failure, see folder_identity.h).
using FolderDialogResult = Result<std::optional<std::string>>;

// Shows the dialog without an owner window and waits for the user, on the calling thread.
FolderDialogResult show_folder_dialog();

// Host shutdown: ends every dialog still open so nothing outlives the host.
void close_folder_dialogs();

}  // namespace aruv::platform
