#pragma once
// Reading a secret the installer keeps in a file of the user's own (the installation token).
#include <cstddef>
#include <string>

#include "util/result.h"

namespace aruv::platform {

// The file's first bytes, at most max_bytes + 1 of them (enough to tell an oversized file), from
// a regular file opened without blocking (a FIFO or a device cannot hang the reader) and not
// through a link. POSIX: the file and its folder must belong to this user and be closed to group
// and others, or anyone else on the machine could know or change the secret. Windows: the
// per-user profile folder's access rules keep others out, so only the kind of file is checked.
// The error text says what is wrong, for the user.
Result<std::string> read_secret_file(const std::string& path, size_t max_bytes);

}  // namespace aruv::platform
