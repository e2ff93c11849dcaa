#pragma once
// Who besides this user could change a file, a folder or a link: what the installer checks
// before it lets Chrome start a program from there.
#include <cstdint>
#include <optional>
#include <string>

#include "util/result.h"

namespace aruv::platform {

struct EntryTrust {
  enum class Kind { Missing, File, Folder, Link, Other };
  Kind kind = Kind::Missing;  // a link at the path itself is not followed
  bool ours = true;           // owned by this user
  bool admin = false;         // owned by the administrator (root), whom every user trusts anyway
  bool writable_by_others = false;  // a group or other write bit (not for links, whose bits mean nothing)
  bool sticky = false;              // a shared folder where only an entry's owner may replace it
  bool executable = true;           // this user may run it (a file)
  uint32_t mode = 0;                // the POSIX permission bits, for messages; 0 on Windows
};

// POSIX: lstat's owner and mode bits. Windows: the kind only; the per-user profile folders
// where everything of ours lives keep other users out, and their ACLs are not read here.
Result<EntryTrust> entry_trust(const std::string& path);

// A link's target as written in the link; nothing for something that is not a link.
Result<std::optional<std::string>> link_target(const std::string& path);

// The user's name as the system knows it (for replacing it in reports); empty when unknown.
std::string user_name();

}  // namespace aruv::platform
