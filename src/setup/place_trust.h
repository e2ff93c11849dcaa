#pragma once
// Whether another local user could change what a path leads to: a folder on the way that they
// own or may write to (without the sticky bit's protection), a link in such a folder, or the
// file itself. Chrome starts the host program as this user, so any of these lets them run
// their code as this user.
#include <functional>
#include <optional>
#include <string>

#include "platform/file_trust.h"
#include "util/result.h"

namespace aruv {

struct TrustView {
  std::function<Result<platform::EntryTrust>(const std::string&)> trust;
  std::function<Result<std::optional<std::string>>(const std::string&)> link;
};

// The real file system's.
TrustView system_trust_view();

struct PlaceProblem {
  std::string place;  // the folder, file or link others may change
  std::string text;   // why, lowercase and without a full stop: "the folder /x can be changed by other users (mode 0777)"
  std::string fix;    // what to run
};

// The first entry on the way to `path` (every folder from the root, every link followed, and
// the entry itself) that is not this user's or the administrator's, or that others may write
// to; nothing when the whole way is safe. A missing entry ends the walk: whoever creates it
// decides. POSIX paths; on Windows the view reports every entry as safe.
Result<std::optional<PlaceProblem>> untrusted_place(const std::string& path, const TrustView& view);

}  // namespace aruv
