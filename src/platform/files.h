#pragma once
// Whole files written in one step, folders listed and removed, and the few file facts the
// installer and the chat need.
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace aruv::platform {

// POSIX modes 0600 and 0700: only this user reads what we write (the browser runs as this user
// too). Windows files take their folder's access rules.
enum class FileMode { Private, PrivateExecutable };
enum class Replace { Yes, No };
// Synced files reach the disk before they replace the old one (a token, a manifest, a user's
// configuration). Transient ones are made again whenever they are needed (a turn's own files):
// the rename alone keeps readers from a part, and the wait for the disk would only delay the turn.
enum class Durability { Synced, Transient };

// Writes a temporary file in the same folder and renames it to `path`, so a reader sees the old
// content or the new, never a part. With Replace::No an existing file is kept and the error
// carries ErrorCode::FileExists.
Status write_file_atomic(const std::string& path, std::string_view data, FileMode mode, Replace replace = Replace::Yes,
                         Durability durability = Durability::Synced);

// A missing file is not an error.
Status remove_file(const std::string& path);
// The same, saying whether something was there and is gone now.
Result<bool> remove_existing_file(const std::string& path);

// The names of a folder's entries ("." and ".." left out).
Result<std::vector<std::string>> folder_names(const std::string& path);

// A folder that is not a link: removed with everything in it; anything else: removed as a file.
Status remove_path(const std::string& path);
// Removes the folder if it is empty; a missing or non-empty folder is left alone.
void remove_empty_folder(const std::string& path);

// Creates the folder and its missing parents (new ones readable by this user only).
Status create_folders(const std::string& path);

// Anything at that path, links followed.
bool path_exists(const std::string& path);

// What the installer needs to know of its own files and folders, a link at the path itself not
// followed.
struct PathFacts {
  enum class Kind { Missing, File, Folder, Link, Other };
  Kind kind = Kind::Missing;
  bool ours = true;              // owned by this user (always on Windows)
  bool open_to_others = false;   // any POSIX group or other permission bit (never on Windows, where
                                 // the per-user profile folder keeps others out)
};
Result<PathFacts> path_facts(const std::string& path);

// Takes every permission away from group and others (POSIX); nothing to do on Windows.
Status make_private(const std::string& path);

// The running program's own file, absolute. Linux: when the file was replaced while we run
// (the kernel's " (deleted)" suffix), the path without the suffix if a program is there again.
Result<std::string> own_executable_path();

// The folder part of a path (everything before the last separator of this OS).
std::string parent_folder(const std::string& path);

// "aruv-browser" with this OS's executable suffix.
std::string executable_name(std::string_view stem);

}  // namespace aruv::platform
