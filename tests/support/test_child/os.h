#pragma once
// What the test child needs from the OS, one file per OS like the program's own seam.
#include <cstdint>
#include <string>
#include <vector>

namespace test_child {

// Binary standard streams.
void init_streams();
uint32_t own_pid();
enum class Away { Stay, Group, Session };
// Starts a copy of this program with args, sharing our standard streams, the way an ordinary
// program starts a helper: in our group, in a process group of its own, or in a session
// (Linux; a process group on Windows) of its own. Returns its pid, 0 on failure.
// `bare`: with an empty environment (Windows: SystemRoot alone), as `env -i` starts a program.
uint32_t start_copy(const std::vector<std::string>& args, Away away, bool bare = false);
// Starts a copy the way a daemon leaves: through a helper that ends at once (Linux: fork,
// setsid, fork; Windows: a detached process that asks to leave our job), so the copy's parent
// is gone. `keep_output`: it shares our standard streams; else they are the null device.
// Returns its pid, 0 on failure.
uint32_t start_daemon(const std::vector<std::string>& args, bool keep_output, bool bare = false);
// The open descriptors above 2, space-separated; empty where the OS does not number them so.
std::string open_descriptors();
[[noreturn]] void exit_with(uint32_t code);

}  // namespace test_child
