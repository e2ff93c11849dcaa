#pragma once
// Reading the agents' configuration files and listing their skill folders, within limits and
// without following names that stand for other files where that is refused.
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace aruv::platform {

struct BoundedRead {
  enum class Status { Ok, Missing, Failed };
  Status status = Status::Failed;
  std::string bytes;  // the whole file when ok
};

// A regular file of at most max_bytes, opened so that others may still read, write and delete it
// and so that a FIFO or device cannot block. A directory, a file over the limit, or (unless
// follow_links) a symbolic link or junction in place of the file fails; a file or folder that
// does not exist is `missing`.
BoundedRead read_bounded_file(const std::string& path, size_t max_bytes, bool follow_links);

// As read_bounded_file for a file that lies below `root` (a workspace): neither the file nor any
// folder between root and it may be a link or junction, so a cloned repository cannot make us
// read files outside it. Root itself may be one. A path outside root fails.
BoundedRead read_bounded_file_below(const std::string& root, const std::string& path, size_t max_bytes);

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

struct FolderListing {
  enum class Status { Ok, Missing, Failed };
  Status status = Status::Failed;
  std::vector<FolderEntry> entries;  // unsorted; "." and ".." left out
};

FolderListing list_folder(const std::string& path);

// As list_folder for a folder that lies below `root`, reached through no link or junction.
FolderListing list_folder_below(const std::string& root, const std::string& path);

// The user's home folder by this OS's rule. Windows: USERPROFILE, then HOME, then the temporary
// folder. Elsewhere: HOME, then the password database; never the shared temporary folder.
std::optional<std::string> home_folder();

}  // namespace aruv::platform
