/*
 * Each round searches for every value from the current position, replaces the winning match and
 * resumes right after it.
 */
#pragma once
// Leftmost-longest replacement of known secrets by brute force, to check the automaton against.
#include <algorithm>
#include <string>
#include <vector>

namespace aruv::testing {

inline std::string hide_reference(const std::vector<std::string>& values, const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t best_start = std::string::npos, best_len = 0;
    for (const auto& v : values) {
      // An empty value matches at pos with length zero, so the loop could stop advancing.
      if (v.empty()) continue;
      size_t at = text.find(v, pos);
      if (at == std::string::npos) continue;
      // With "ab" and "abc", "xabcd" gives "x[redacted]d": at equal starts the longer wins.
      if (at < best_start || (at == best_start && v.size() > best_len)) {
        best_start = at;
        best_len = v.size();
      }
    }
    if (best_start == std::string::npos) break;
    out += text.substr(pos, best_start - pos) + "[redacted]";
    pos = best_start + best_len;
  }
  return out + text.substr(std::min(pos, text.size()));
}

}  // namespace aruv::testing
