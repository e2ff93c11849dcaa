#pragma once
// Helpers for tests that run tests/support/test_child as a real child process.
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/program_files.h"
#include "util/io.h"

namespace aruv::test_support {

// The test child's path as this build's programs spell it (Wine shows the Unix root as Z:).
inline std::string test_child() {
  std::string path = ARUV_TEST_CHILD;
  if (platform::native_search_rule() == platform::SearchRule::Windows && !path.empty() && path[0] == '/') {
    for (char& c : path) c = c == '/' ? '\\' : c;
    path = "Z:" + path;
  }
  return path;
}

inline std::string read_all(Reader& from) {
  std::string out;
  char buffer[65536];
  for (;;) {
    auto n = from.read(buffer, sizeof buffer);
    if (!n || *n == 0) return out;
    out.append(buffer, *n);
  }
}

// One line without its line feed; what there is at the end of input.
inline std::string read_line(Reader& from) {
  std::string out;
  char c;
  for (;;) {
    auto n = from.read(&c, 1);
    if (!n || *n == 0 || c == '\n') return out;
    out += c;
  }
}

// Whether the process ends within a minute: killed trees end at once, but the last member may
// still be on its way out when the kill returns.
inline bool wait_gone(uint32_t pid) {
  auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (platform::process_alive(pid)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The process ids a test child wrote with "log PATH".
inline std::vector<uint32_t> logged_pids(const std::string& path) {
  std::vector<uint32_t> pids;
  std::ifstream in(path);
  uint32_t pid;
  while (in >> pid) pids.push_back(pid);
  return pids;
}

}  // namespace aruv::test_support
