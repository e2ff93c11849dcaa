#pragma once
// Reading the agents' configuration files and listing their skill folders, within limits and
// without following names that stand for other files where that is refused.
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace aruv::platform {

// The readers' failures: NotFound when the file or a folder on its path does not exist (callers
// treat that as "no configuration"); Unsupported for an object that is no regular file or
// folder, a file over the limit or a link where links are refused; AccessDenied for a path
// outside the root it must lie below; otherwise the OS's class and text of the error.

// The whole of a regular file of at most max_bytes, opened so that others may still read, write
// and delete it and so that a FIFO or device cannot block. A directory, a file over the limit, or
// (unless follow_links) a symbolic link or junction in place of the file fails.
Result<std::string> read_bounded_file(const std::string& path, size_t max_bytes, bool follow_links);

// As read_bounded_file for a file that lies below `root` (a workspace): neither the file nor any
// folder between root and it may be a link or junction, so a cloned repository cannot make us
// read files outside it. Root itself may be one. A path outside root fails.
Result<std::string> read_bounded_file_below(const std::string& root, const std::string& path, size_t max_bytes);

// Whether the user's own (global) configuration files may be links: dotfile managers link them
// on Linux; on Windows a link or junction is refused everywhere.
bool global_config_links_allowed();

struct FolderEntry {
  std::string name;          // UTF-8 (lossy when name_valid is false)
  bool name_valid = true;    // the OS name was valid Unicode
  bool is_folder = false;    // links to folders count
  bool is_file = false;      // a regular file, links followed
  bool hidden = false;       // a dot name, or (Windows) the hidden attribute
};

// The folder's entries, unsorted, "." and ".." left out. A path that names no folder (nothing,
// or a file) is NotFound.
Result<std::vector<FolderEntry>> list_folder(const std::string& path);

// As list_folder for a folder that lies below `root`, reached through no link or junction.
Result<std::vector<FolderEntry>> list_folder_below(const std::string& root, const std::string& path);

// The user's home folder by this OS's rule. Windows: USERPROFILE, then HOME, then the temporary
// folder. Elsewhere: HOME, then the password database; never the shared temporary folder.
std::optional<std::string> home_folder();

}  // namespace aruv::platform
