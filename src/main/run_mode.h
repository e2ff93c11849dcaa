#pragma once
#include <string>
#include <vector>

namespace aruv {

enum class RunMode { NativeHost, McpRelay, Version, Usage };

// Chosen from the arguments alone (program name excluded), exact and case-sensitive.
RunMode choose_run_mode(const std::vector<std::string>& args);

}  // namespace aruv
