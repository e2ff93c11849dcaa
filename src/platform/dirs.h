#pragma once
// Well-known folders and whole-file reads.
#include <string>

#include "util/result.h"

namespace aruv::platform {

// The per-user local application data folder. Windows: %LOCALAPPDATA% (absolute).
// Elsewhere: LOCALAPPDATA when set and absolute, else XDG_DATA_HOME, else .local/share in the
// home folder (HOME, else the password database's).
// Error "LOCALAPPDATA unavailable" when none applies.
Result<std::string> local_app_data();

// The per-user configuration folder, where browsers keep their profiles on Linux:
// XDG_CONFIG_HOME when set and absolute, else .config in the home folder. Windows: %APPDATA%.
Result<std::string> config_home();

// Creates `relative` ("/"-separated) under the existing folder `base`, each missing folder
// readable by this user only. Every folder of `relative` must be a real folder (not a link)
// of this user's: one that another user made first, in a shared place, is refused; one of ours
// that others may use is made private (POSIX 0700 at most).
Status create_private_folder(const std::string& base, const std::string& relative);
// One folder of that walk, by this OS's rule: made when missing, then checked and made private.
Status make_private_folder(const std::string& path);

// Whether a path is absolute by this OS's rule (drive or UNC root on Windows, "/" elsewhere).
bool is_absolute_path(const std::string& path);

// Joins with the OS separator.
std::string join_path(const std::string& base, const std::string& name);

// Reads a whole regular file, opened without blocking (a FIFO or device is refused at once); the
// error text is the OS's.
Result<std::string> read_file(const std::string& path);

}  // namespace aruv::platform
