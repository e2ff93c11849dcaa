/*
 * Splits PATH-style lists, shortens verbatim Windows paths and compares paths, all on text alone
 * without asking the file system. parts_below relies on path_within to accept the path first, then
 * cuts the remainder into components. Matching is byte for byte, so case counts.
 */
#include "platform/path_text.h"

#include <algorithm>

namespace aruv::platform {

std::vector<std::string> split_path_list_windows(std::string_view text) {
  // Starting with one entry keeps back() valid; empty text therefore gives one empty entry, and
  // "a;;b" gives three.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      // An unclosed quote makes every later ';' part of the entry.
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

std::vector<std::string> split_path_list_posix(std::string_view text) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == ':') {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

std::string strip_extended_prefix(std::string_view path) {
  constexpr std::string_view kUnc = "\\\\?\\UNC\\";
  constexpr std::string_view kVerbatim = "\\\\?\\";
  // Tested first, because a UNC path also starts with the shorter verbatim prefix.
  if (path.substr(0, kUnc.size()) == kUnc) return "\\\\" + std::string(path.substr(kUnc.size()));
  if (path.substr(0, kVerbatim.size()) == kVerbatim) {
    std::string_view rest = path.substr(kVerbatim.size());
    // Only drive paths lose the prefix; other verbatim forms (volume GUIDs) need it.
    bool drive = rest.size() >= 2 && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) &&
                 rest[1] == ':';
    if (drive) return std::string(rest);
  }
  return std::string(path);
}

bool path_within(std::string_view root, std::string_view path, std::string_view separators) {
  auto is_sep = [&](char c) { return separators.find(c) != std::string_view::npos; };
  if (root.empty()) return false;
  // "C:\" and "/" end in a separator; compare without it so the next character must be one.
  while (!root.empty() && is_sep(root.back())) root.remove_suffix(1);
  if (path.substr(0, root.size()) != root) return false;
  // For root "/a/b", "/a/b/c" passes and "/a/bc" does not. Root "/" has become empty here, so the
  // path must begin with a separator.
  return path.size() == root.size() || is_sep(path[root.size()]);
}

std::optional<std::vector<std::string>> parts_below(std::string_view root, std::string_view path,
                                                    std::string_view separators) {
  if (!path_within(root, path, separators)) return std::nullopt;
  while (!root.empty() && separators.find(root.back()) != std::string_view::npos) root.remove_suffix(1);
  std::vector<std::string> parts;
  size_t at = root.size();
  while (at < path.size()) {
    // `at` stands on a separator, so the search starts one further on; min turns "none found" into
    // the end. Below "/r", "/r/a//./b" yields "a" and "b".
    const size_t end = std::min(path.find_first_of(separators, at + 1), path.size());
    std::string_view part = path.substr(at, end - at);
    while (!part.empty() && separators.find(part.front()) != std::string_view::npos) part.remove_prefix(1);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    at = end;
  }
  return parts;
}

}  // namespace aruv::platform
