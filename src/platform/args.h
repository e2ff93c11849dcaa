#pragma once
#include <string>
#include <vector>

namespace aruv::platform {

// The arguments after the program name, as UTF-8.
std::vector<std::string> command_line_args(int argc, char** argv);

}  // namespace aruv::platform
