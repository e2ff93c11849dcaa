#pragma once
// Configuration files as text: a bounded read, UTF-8 only, the byte-order mark dropped.
#include <optional>
#include <string>
#include <string_view>

#include "library/snapshot.h"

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

enum class ConfigRead { Ok, Missing, Failed };
struct ConfigText {
  ConfigRead status = ConfigRead::Failed;
  std::string text;
};

// A bounded read of a regular file, decoded. Links are followed only when `follow_links`.
ConfigText read_config_text(const std::string& path, size_t max_bytes, bool follow_links);

// The MCP file reader: a missing file yields nothing silently; any other failure adds the
// "Cannot read" problem for the file (with its display path) and yields nothing.
std::optional<std::string> read_config_bytes(AgentLibrary& library, const LibraryContext& context,
                                             const std::string& path, ConfigScope scope,
                                             size_t max_bytes = kMaxConfigBytes);

}  // namespace aruv
