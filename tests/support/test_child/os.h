#pragma once
// What the test child needs from the OS, one file per OS like the program's own seam.
#include <cstdint>
#include <string>
#include <vector>

namespace test_child {

// Binary standard streams.
void init_streams();
uint32_t own_pid();
// Starts a copy of this program with args, sharing our standard streams, the way an ordinary
// program starts a helper; `leave_group`: in a session (Linux) or process group (Windows) of
// its own. Returns its pid, 0 on failure.
uint32_t start_copy(const std::vector<std::string>& args, bool leave_group);
// The open descriptors above 2, space-separated; empty where the OS does not number them so.
std::string open_descriptors();
[[noreturn]] void exit_with(uint32_t code);

}  // namespace test_child
