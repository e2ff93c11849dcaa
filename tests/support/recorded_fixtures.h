#pragma once
// Recorded output of real agent CLIs (tests/fixtures), compiled into the unit tests.
#include <string>
#include <string_view>
#include <vector>

namespace aruv::testing {

struct RecordedFixture {
  std::string_view name;  // path under tests/fixtures, e.g. "claude/text.jsonl"
  std::string_view content;
};

const std::vector<RecordedFixture>& recorded_fixtures();

// The lines of one fixture, without line endings; empty when there is no such fixture.
inline std::vector<std::string> fixture_lines(std::string_view name) {
  std::vector<std::string> lines;
  for (const auto& fixture : recorded_fixtures()) {
    if (fixture.name != name) continue;
    std::string_view rest = fixture.content;
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) lines.emplace_back(line);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return lines;
}

}  // namespace aruv::testing
