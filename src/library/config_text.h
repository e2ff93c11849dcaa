#pragma once
// Configuration files as text: a bounded read, UTF-8 only, the byte-order mark dropped.
#include <optional>
#include <string>

#include "library/snapshot.h"
#include "util/result.h"

namespace aruv {

inline constexpr size_t kMaxConfigBytes = 4 * 1024 * 1024;
// The Claude Code state file grows with every project the user opens.
inline constexpr size_t kMaxClaudeStateBytes = 64 * 1024 * 1024;
inline constexpr size_t kMaxSkillFileBytes = 64 * 1024;

inline constexpr const char* kCannotReadMcp =
    "Cannot read the MCP configuration. It must be a UTF-8 file of at most 4 MB.";
// The same problem for a file with another limit (the Claude state file's 64 MB).
std::string cannot_read_mcp_message(size_t max_bytes);

// The text of the bytes without a leading byte-order mark; nothing when they are not UTF-8.
std::optional<std::string> decode_config_bytes(std::string bytes);

// The readers below fail as the platform's bounded reads do (NotFound: the file or a folder on
// its path does not exist), and with Unsupported for bytes that are not UTF-8.

// A bounded read of a regular file, decoded. Links are followed only when `follow_links`.
Result<std::string> read_config_text(const std::string& path, size_t max_bytes, bool follow_links);

// The same for a file of the workspace: neither the file nor a folder between the workspace
// folder and it may be a link.
Result<std::string> read_workspace_text(const std::string& workspace, const std::string& path, size_t max_bytes);

// The folder below which nothing of `scope` may be a link: the library's workspace folder for
// the workspace scope, nothing for the global one (or when the library has no workspace).
std::optional<std::string> link_free_root(const AgentLibrary& library, ConfigScope scope);

// A bounded read of a file of `scope` by the rules for that scope.
Result<std::string> read_scoped_text(const AgentLibrary& library, ConfigScope scope, const std::string& path, size_t max_bytes);

// The MCP file reader: a missing file yields nothing silently; any other failure adds the
// "Cannot read" problem for the file (with its display path) and yields nothing.
std::optional<std::string> read_config_bytes(AgentLibrary& library, const LibraryContext& context,
                                             const std::string& path, ConfigScope scope,
                                             size_t max_bytes = kMaxConfigBytes);

}  // namespace aruv
