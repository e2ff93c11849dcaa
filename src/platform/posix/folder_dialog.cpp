#include "platform/folder_dialog.h"

namespace aruv::platform {

// zenity or kdialog shows it, as a child process.
FolderChoice show_system_folder_dialog() { return FolderChoice::unavailable(); }

}  // namespace aruv::platform
