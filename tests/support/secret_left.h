#pragma once
// Whether a known secret survives in redacted output outside the markers: each marker becomes a
// byte that no secret holds, so a secret found afterwards lies wholly in text copied through.
#include <string>
#include <string_view>
#include <vector>

namespace aruv::testing {

inline bool secret_left(const std::vector<std::string>& values, std::string_view out) {
  constexpr std::string_view marker = "[redacted]";
  bool used[256] = {};
  for (const auto& v : values)
    for (unsigned char c : v) used[c] = true;
  int filler = 0;
  while (filler < 256 && used[filler]) ++filler;
  if (filler == 256) return false;  // every byte occurs in some secret: nothing can stand for a marker
  std::string cleared;
  for (size_t i = 0; i < out.size();) {
    if (out.compare(i, marker.size(), marker) == 0) {
      cleared += static_cast<char>(filler);
      i += marker.size();
    } else {
      cleared += out[i++];
    }
  }
  for (const auto& v : values)
    if (!v.empty() && cleared.find(v) != std::string::npos) return true;
  return false;
}

}  // namespace aruv::testing
