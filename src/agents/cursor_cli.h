#pragma once
// Cursor keeps the on/off state of its MCP servers itself; we learn and change it only through
// its own CLI ("cursor-agent mcp list|enable|disable").
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "supervise/process_pool.h"
#include "util/result.h"

namespace aruv {

enum class CursorServerState { Ready, Disabled, NeedsApproval, NeedsAuth, Loading, Error };

// "ready", "disabled", "needs_approval", "needs_auth", "loading", "error".
std::string_view cursor_state_name(CursorServerState state);

struct CursorServerLine {
  std::string name;
  CursorServerState state = CursorServerState::Error;

  bool operator==(const CursorServerLine&) const = default;
};

inline constexpr std::chrono::seconds kCursorCommandLimit{40};

// The program in `working_dir`, with NO_OPEN_BROWSER=1 and NO_COLOR=1 and without the
// installation token; creates the chat folder first (a failure there is left to the spawn).
platform::ProcessSpec cursor_cli_command(const std::string& program, const std::string& working_dir);

// Carriage returns and terminal escape sequences removed.
std::string strip_terminal_codes(std::string_view text);

// One line of `cursor-agent mcp list`: "name: status words"; nothing when it is not a server line.
std::optional<CursorServerLine> parse_cursor_server_status(std::string_view line);

// The server lines of cleaned `mcp list` output, in order; other lines are skipped.
std::vector<CursorServerLine> parse_cursor_server_list(std::string_view output);

// "cursor-agent mcp ARGS..." in the pool; its cleaned output.
Result<std::string> run_cursor_mcp(const std::string& working_dir, const std::vector<std::string>& args,
                                   ProcessPool& pool);

// The server lines of `mcp list`, in order; names may repeat.
Result<std::vector<CursorServerLine>> list_cursor_servers(const std::string& working_dir, ProcessPool& pool);

// `mcp enable NAME` or `mcp disable NAME`, one at a time across the host.
Status set_cursor_server_enabled(const std::string& working_dir, const std::string& name, bool enabled,
                                 ProcessPool& pool);

}  // namespace aruv
