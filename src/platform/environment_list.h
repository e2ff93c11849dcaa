#pragma once
// The environment a child receives, as plain text so both builds test the rule. Windows
// builds it from UTF-16 text, so that variables which are not valid Unicode pass unchanged.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"
#include "util/text.h"

namespace aruv::platform {

template <typename Char>
using EnvironmentEntries = std::vector<std::pair<std::basic_string<Char>, std::basic_string<Char>>>;

// One change to an environment: set `name` to `value`, or remove it when there is none. In
// UTF-8 everywhere above the seam (EnvironmentChange); in UTF-16 inside the Windows one.
template <typename Char>
struct EnvironmentEdit {
  std::basic_string<Char> name;
  std::optional<std::basic_string<Char>> value;  // nullopt: remove

  bool operator==(const EnvironmentEdit&) const = default;
};
using EnvironmentChange = EnvironmentEdit<char>;

// "NAME=VALUE" split at the first '=' after the first character, so Windows' hidden
// "=C:=C:\dir" entries keep their name. An entry without one is a name with an empty value.
template <typename Char>
std::pair<std::basic_string<Char>, std::basic_string<Char>> split_environment_entry(std::basic_string_view<Char> entry) {
  size_t eq = entry.empty() ? entry.npos : entry.find(Char('='), 1);
  if (eq == entry.npos) return {std::basic_string<Char>(entry), {}};
  return {std::basic_string<Char>(entry.substr(0, eq)), std::basic_string<Char>(entry.substr(eq + 1))};
}

// base with each edit applied in order: every entry of that name is removed, then a set
// appends the new value. With ignore_case (Windows) names compare without regard to ASCII
// case. Names that are empty or hold '=' or NUL, and values holding NUL, are refused.
template <typename Char>
Result<EnvironmentEntries<Char>> apply_environment_edits(EnvironmentEntries<Char> base,
                                                         const std::vector<EnvironmentEdit<Char>>& edits,
                                                         bool ignore_case) {
  auto fold = [ignore_case](Char c) { return ignore_case ? ascii_lower(c) : c; };
  auto same = [&](const std::basic_string<Char>& a, const std::basic_string<Char>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](Char x, Char y) { return fold(x) == fold(y); });
  };
  for (const auto& edit : edits) {
    bool bad_name = edit.name.empty() || edit.name.find(Char('=')) != edit.name.npos || edit.name.find(Char(0)) != edit.name.npos;
    if (bad_name) return make_error("Invalid environment variable name");
    if (edit.value && edit.value->find(Char(0)) != edit.value->npos) {
      return make_error("An environment variable value holds a NUL character");
    }
    base.erase(std::remove_if(base.begin(), base.end(), [&](const auto& entry) { return same(entry.first, edit.name); }),
               base.end());
    if (edit.value) base.emplace_back(edit.name, *edit.value);
  }
  return base;
}

}  // namespace aruv::platform
