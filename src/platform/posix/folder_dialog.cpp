#include "platform/folder_dialog.h"

namespace aruv::platform {

// zenity or kdialog shows it, as a child process.
std::optional<FolderDialogResult> show_system_folder_dialog() { return std::nullopt; }

}  // namespace aruv::platform
