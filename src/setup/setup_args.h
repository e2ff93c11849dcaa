#pragma once
// The installer's command line.
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace aruv {

inline constexpr const char* kDefaultHostName = "com.aruv.browser";

enum class SetupAction { Install, Uninstall, Check, Help, Version };

// The agent CLIs install can register the MCP server with.
enum class AgentKind { Claude, Codex, Cursor, Gemini, Qwen };
inline constexpr AgentKind kAllAgents[] = {AgentKind::Claude, AgentKind::Codex, AgentKind::Cursor, AgentKind::Gemini,
                                           AgentKind::Qwen};
// "claude", "codex", "cursor", "gemini", "qwen": the names --agents takes.
const char* agent_option_name(AgentKind kind);

// What --agents said: nothing (no wiring, only a hint), "none", "all", or a list.
enum class AgentChoice { Unstated, None, All, Listed };

struct SetupOptions {
  SetupAction action = SetupAction::Check;
  std::string extension_id;  // required by install; optional for check
  std::string host_name = kDefaultHostName;
  std::string user_data_dir;  // a browser profile folder of its own; empty: the browsers' usual places
  bool remove_token = false;  // uninstall only
  AgentChoice agent_choice = AgentChoice::Unstated;  // install only
  std::vector<AgentKind> agents;                     // with AgentChoice::Listed, in the order given
  bool dry_run = false;                              // install and uninstall: say, change nothing
  bool report = false;                               // check: the walk as text to paste, secrets replaced
};

// What the user sees after a usage error.
extern const char* const kSetupUsage;
// --help: what the program is for, each command with its options.
extern const char* const kSetupHelp;

// 32 letters from a to p: how Chrome writes extension ids.
bool is_extension_id(std::string_view text);
// Chrome's rule for host names: lowercase letters, digits, "_" and "."; no dot first, last or
// twice in a row.
bool is_host_name(std::string_view text);

Result<SetupOptions> parse_setup_args(const std::vector<std::string>& args);

}  // namespace aruv
