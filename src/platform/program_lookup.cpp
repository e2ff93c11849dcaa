/*
 * Finds a program by trying candidate file names in each absolute directory of a PATH value. The
 * search itself takes the OS rule and the file test as arguments, so it touches no file system of
 * its own; the outer functions supply the native rule, the real file test and the PATH variable. A
 * path that already names a file skips the directories and goes through the same candidate names.
 */
#include "platform/program_lookup.h"

#include "platform/env.h"
#include "platform/folder_identity.h"
#include "platform/path_text.h"
#include "util/text.h"

namespace aruv::platform {
namespace {

// Looks at the text after the last dot only: "tool.EXE" counts, while "tool.v2" does not and so
// gets extensions appended.
bool has_launchable_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = lower_ascii(name.substr(dot + 1));
  return ext == "bat" || ext == "cmd" || ext == "com" || ext == "exe";
}

std::string join(const std::string& dir, const std::string& name, SearchRule rule) {
  // The directory must not be empty, which search_path_dirs ensures by keeping absolute entries
  // only. The separator check makes "/" and "ls" into "/ls", not "//ls".
  char last = dir.back();
  bool ends_in_separator = last == '/' || (rule == SearchRule::Windows && last == '\\');
  return dir + (ends_in_separator ? "" : rule == SearchRule::Windows ? "\\" : "/") + name;
}

}  // namespace

std::vector<std::string> search_path_dirs(std::string_view value, SearchRule rule) {
  std::vector<std::string> entries = rule == SearchRule::Windows ? split_path_list_windows(value) : split_path_list_posix(value);
  std::vector<std::string> dirs;
  for (auto& entry : entries) {
    bool absolute = rule == SearchRule::Windows ? is_absolute_windows_path(entry) : (!entry.empty() && entry[0] == '/');
    if (absolute) dirs.push_back(std::move(entry));
  }
  return dirs;
}

std::vector<std::string> program_candidates(std::string_view name, SearchRule rule) {
  if (name.empty()) return {};
  if (rule == SearchRule::Posix || has_launchable_extension(name)) return {std::string(name)};
  return {std::string(name) + ".exe", std::string(name) + ".cmd"};
}

std::optional<std::string> search_program(std::string_view name, std::string_view path_value, SearchRule rule,
                                          const std::function<bool(const std::string&)>& found) {
  auto candidates = program_candidates(name, rule);
  // Directories are the outer loop, so PATH order outranks extension order: a tool.cmd in the
  // first directory wins over a tool.exe in the second.
  for (const auto& dir : search_path_dirs(path_value, rule)) {
    for (const auto& candidate : candidates) {
      std::string path = join(dir, candidate, rule);
      if (found(path)) return path;
    }
  }
  return std::nullopt;
}

std::optional<std::string> find_program_in(std::string_view name, std::string_view path_value) {
  SearchRule rule = native_search_rule();
  auto path = search_program(name, path_value, rule, rule == SearchRule::Posix ? is_executable_file : is_regular_file);
  if (!path) return std::nullopt;
  auto absolute = make_absolute(*path);
  if (!absolute) return std::nullopt;
  return std::move(absolute).value();
}

std::optional<std::string> find_program(std::string_view name) {
  auto path = env_var("PATH");
  // A failed read of the variable and an unset one both end up as an empty search path.
  std::string value = path && *path ? **path : std::string();
  return find_program_in(name, value);
}

std::optional<std::string> find_program_file(std::string_view path) {
  SearchRule rule = native_search_rule();
  auto found = rule == SearchRule::Posix ? is_executable_file : is_regular_file;
  for (const auto& candidate : program_candidates(path, rule)) {
    if (!found(candidate)) continue;
    auto absolute = make_absolute(candidate);
    // A candidate that exists but cannot be made absolute is passed over, and the next one gets
    // its turn.
    if (absolute) return std::move(absolute).value();
  }
  return std::nullopt;
}

}  // namespace aruv::platform
