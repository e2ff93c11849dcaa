#pragma once
// How much of a Windows command line a command takes, so a turn can tell how many more
// arguments fit. Pure text rules, measured the same way on both builds.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace aruv::platform {

// CreateProcess's limit, and cmd.exe's for .cmd and .bat programs.
inline constexpr size_t kCommandLineLimit = 32767;
inline constexpr size_t kBatchCommandLineLimit = 8191;

// The characters one argument takes at most once quoted: 3 when empty; otherwise its UTF-16
// length (invalid UTF-8 counted as U+FFFD), +1 per quote and backslash (each may be escaped),
// +7 per '%' (cmd.exe's "%%cd:~,%"), +3 for the quotes and the separating space.
size_t argument_cost(std::string_view arg);

// The characters still free on the command line of program and args, never below 0. The
// program path counts twice (cmd.exe repeats it) and 1,024 are kept for the runtime's margin.
size_t command_line_budget(std::string_view program_path, const std::vector<std::string>& args);

}  // namespace aruv::platform
