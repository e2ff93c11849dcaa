/*
 * Resolves a program name to an absolute path by joining each search directory with each candidate
 * file name and testing the disk. The rule is passed down from find_program, so the splitting, the
 * candidates and the file test follow the same platform's conventions.
 */
#include "chat/program_lookup.h"

#include "platform/dirs.h"
#include "platform/env.h"
#include "util/text.h"

namespace aruv {
namespace {

bool has_launchable_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = lower_ascii(name.substr(dot + 1));
  return ext == "bat" || ext == "cmd" || ext == "com" || ext == "exe";
}

}  // namespace

std::vector<std::string> split_search_path(std::string_view value, SearchRule rule) {
  std::vector<std::string> dirs;
  std::string current;
  bool quoted = false;
  char separator = rule == SearchRule::windows ? ';' : ':';
  for (char c : value) {
    if (rule == SearchRule::windows && c == '"') {
      // With the windows rule, "C:\a;b";C:\c gives C:\a;b and C:\c. An unclosed quote keeps later
      // separators in the same entry.
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      if (!current.empty()) dirs.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) dirs.push_back(std::move(current));
  return dirs;
}

std::vector<std::string> program_candidates(std::string_view name, SearchRule rule) {
  if (name.empty()) return {};
  if (rule == SearchRule::posix || has_launchable_extension(name)) return {std::string(name)};
  return {std::string(name) + ".exe", std::string(name) + ".cmd"};
}

std::optional<std::string> find_program_in(std::string_view name, std::string_view path_value, SearchRule rule) {
  auto candidates = program_candidates(name, rule);
  // Directories are the outer loop, so a .cmd in an earlier directory beats an .exe in a later
  // one.
  for (const auto& dir : split_search_path(path_value, rule)) {
    for (const auto& candidate : candidates) {
      std::string path = platform::join_path(dir, candidate);
      bool found = rule == SearchRule::posix ? platform::is_executable_file(path) : platform::is_regular_file(path);
      if (!found) continue;
      auto absolute = platform::make_absolute(path);
      // A match that cannot be made absolute ends the search; later directories are not tried.
      if (!absolute) return std::nullopt;
      return *absolute;
    }
  }
  return std::nullopt;
}

std::optional<std::string> find_program(std::string_view name) {
  auto path = platform::env_var("PATH");
  std::string value = path && *path ? **path : std::string();
  return find_program_in(name, value, platform::native_search_rule());
}

}  // namespace aruv
