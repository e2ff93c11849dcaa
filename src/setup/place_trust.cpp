/*
 * Walks a path from its root one name at a time and reports the first entry that another user
 * could alter. Each entry is looked up through the TrustView and passed to judge; when it is a
 * link, its target is put in its place and the walk starts over with the new path. Links are
 * judged before they are followed, and the number of restarts is bounded, so links that form a
 * circle end in a report too.
 */
#include "setup/place_trust.h"

#include <cstdio>
#include <vector>

namespace aruv {

namespace {

using Kind = platform::EntryTrust::Kind;
// Passes run from 0 to 40, so a path with 40 links still gets its last pass, and the 41st link
// ends the walk.
constexpr int kMaxLinkHops = 40;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The root ("/", "C:\") and the names after it.
void split_path(const std::string& path, std::string& root, std::vector<std::string>& names) {
  size_t start = 0;
  if (!path.empty() && is_separator(path[0])) {
    root = path.substr(0, 1);
    start = 1;
  } else if (path.size() >= 3 && path[1] == ':' && is_separator(path[2])) {
    root = path.substr(0, 3);
    start = 3;
  }
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::string name = path.substr(start, end - start);
    if (name == "..") {
      // At the root there is nothing to drop, so "/../a" is "/a", and "/a/./b/../c" gives the
      // names a and c.
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(std::move(name));
    }
    start = end + 1;
  }
}

// A count of 0 gives the root itself. The first name gets no separator because a root already ends
// in one.
std::string join_names(const std::string& root, const std::vector<std::string>& names, size_t count) {
  std::string path = root;
  char separator = root.size() == 3 ? '\\' : '/';
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) path += separator;
    path += names[i];
  }
  return path.empty() ? std::string(".") : path;
}

std::string mode_text(uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

std::optional<PlaceProblem> judge(const std::string& place, const platform::EntryTrust& entry) {
  const bool folder = entry.kind == Kind::Folder;
  const char* what = folder ? "the folder " : entry.kind == Kind::Link ? "the link " : "the file ";
  // Ownership comes first because an owner can change the mode at will, whatever the bits say now.
  if (!entry.ours && !entry.admin) {
    return PlaceProblem{place, std::string(what) + place + " belongs to another user, who may change it",
                        "Have that user or an administrator give " + place + " to you (chown), or remove it"};
  }
  // In a shared folder with the sticky bit only an entry's owner may rename or replace it, and
  // every entry of the way is already required to be ours or the administrator's.
  if (entry.writable_by_others && !(folder && entry.sticky)) {
    // A folder with mode 0777 ends here; one with 1777, as /tmp usually has, does not.
    return PlaceProblem{place,
                        std::string(what) + place + " can be changed by other users (mode " + mode_text(entry.mode) + ")",
                        "Run chmod go-w " + place};
  }
  return std::nullopt;
}

}  // namespace

// The walk reaches the file system through these two functions alone, so another view can stand in
// for it.
TrustView system_trust_view() { return {platform::entry_trust, platform::link_target}; }

Result<std::optional<PlaceProblem>> untrusted_place(const std::string& path, const TrustView& view) {
  std::string root;
  std::vector<std::string> names;
  split_path(path, root, names);
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    bool followed = false;
    // For "/usr/bin" the places are "/", "/usr" and "/usr/bin"; a path without a root starts at
    // its first name.
    for (size_t count = root.empty() ? 1 : 0; count <= names.size(); ++count) {
      const std::string place = join_names(root, names, count);
      auto entry = view.trust(place);
      if (!entry) return make_error("Cannot look at " + place + " (" + entry.error().message + ")");
      if (entry->kind == Kind::Missing) return std::optional<PlaceProblem>{};
      if (auto problem = judge(place, *entry)) return problem;
      if (entry->kind != Kind::Link) continue;
      auto target = view.link(place);
      if (!target) return make_error("Cannot read the link " + place + " (" + target.error().message + ")");
      if (!*target) continue;
      // The link's own folder was judged; now the way it leads, then the rest of the path.
      std::string next_root;
      std::vector<std::string> next;
      const bool relative = !(**target).empty() && !is_separator((**target)[0]) &&
                            !((**target).size() >= 3 && (**target)[1] == ':');
      // A relative target starts from the link's folder: with /a/l pointing to ../b, the path
      // /a/l/c becomes /a/../b/c, which split_path turns into /b/c.
      std::string resolved = relative ? join_names(root, names, count - 1) + "/" + **target : **target;
      for (size_t rest = count; rest < names.size(); ++rest) resolved += "/" + names[rest];
      split_path(resolved, next_root, next);
      // The walk begins again at the root, since the target may lead through folders not judged
      // yet.
      root = next_root;
      names = std::move(next);
      followed = true;
      break;
    }
    if (!followed) return std::optional<PlaceProblem>{};
  }
  return std::optional<PlaceProblem>(PlaceProblem{path, "the path " + path + " goes through more than 40 links",
                                                  "Point it at the program without a chain of links"});
}

}  // namespace aruv
