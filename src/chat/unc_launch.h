#pragma once
// A .cmd launcher cannot start in a UNC working folder (cmd.exe refuses one), so such a turn is
// refused up front with a way out.
#include <string_view>

#include "agents/adapter.h"
#include "util/result.h"

namespace aruv {

// Whether the path begins with \\server\share, \\?\UNC\ or \\.\UNC\ ("/" read as "\", any case).
bool is_unc_path(std::string_view path);

// Fails (with the agent's incompatible code) when the agent's program is a .cmd file, the agent
// is one whose launcher needs a local folder, and the workspace is on a UNC path.
Status check_unc_launch(const AgentAdapter& agent, std::string_view program_path, std::string_view workspace_path);

}  // namespace aruv
