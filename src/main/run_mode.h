#pragma once
#include <string>
#include <vector>

namespace aruv {

inline constexpr const char* VERSION = "0.3.0";

enum class RunMode { NativeHost, McpRelay, Version, Usage };

// Chosen from the arguments alone (program name excluded), exact and case-sensitive.
RunMode choose_run_mode(const std::vector<std::string>& args);

}  // namespace aruv
