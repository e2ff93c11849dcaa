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

// Creates the folder and any missing parents (a fresh account may not have its local data
// folder yet); an existing folder is fine.
Status create_folder_with_parents(const std::string& path);

// Creates `relative` ("/"-separated) under the existing folder `base`, each missing folder
// readable by this user only. Every folder of `relative` must be a real folder (not a link)
// of this user's: one that another user made first, in a shared place, is refused.
Status create_private_folder(const std::string& base, const std::string& relative);

// Whether a path is absolute by this OS's rule (drive or UNC root on Windows, "/" elsewhere).
bool is_absolute_path(const std::string& path);

// Joins with the OS separator.
std::string join_path(const std::string& base, const std::string& name);

// Reads a whole file; the error text is the OS's.
Result<std::string> read_file(const std::string& path);

}  // namespace aruv::platform
