/*
 * Judges a path by its leading characters alone, without asking the file system, and turns a match
 * into a launch refusal when the agent and its program call for one.
 */
#include "chat/unc_launch.h"

#include <string>

#include "util/text.h"

namespace aruv {

bool is_unc_path(std::string_view path) {
  std::string text(path);
  for (char& c : text)
    if (c == '/') c = '\\';
  // Tested first because the last line rejects any '?' or '.' after the two backslashes.
  if (istarts_with_ascii(text, "\\\\?\\UNC\\") || istarts_with_ascii(text, "\\\\.\\UNC\\")) return true;
  // \\server\share: a server name that is not a device or verbatim prefix.
  if (!text.starts_with("\\\\") || text.size() < 3) return false;
  // A third backslash means an empty server name, so \\\share is not UNC.
  return text[2] != '?' && text[2] != '.' && text[2] != '\\';
}

Status check_unc_launch(const AgentAdapter& agent, std::string_view program_path, std::string_view workspace_path) {
  if (!agent.cmd_launcher_needs_local_folder()) return {};
  if (!iends_with_ascii(program_path, ".cmd") || !is_unc_path(workspace_path)) return {};
  return make_error(std::string(agent.label()) +
                        " needs an .exe build to use UNC network paths. You can also choose a mapped network drive.",
                    agent.code(ErrorCode::AgentIncompatible));
}

}  // namespace aruv
