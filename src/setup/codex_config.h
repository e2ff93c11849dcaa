#pragma once
// The Codex registration of "aruv-browser mcp" in config.toml, edited as text so the user's other
// entries, comments and order stay as they are; toml++ only reads and locates.
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace aruv {

inline constexpr const char* kAgentServerName = "aruv-browser";

struct CodexEntry {
  bool present = false;
  std::string command;  // empty when not text
  bool ours = false;    // its command is the installed program
  // The 1-based line of its "[mcp_servers.aruv-browser]" header; nothing when the entry is
  // written in another form (dotted keys, an inline table), which install never writes.
  std::optional<size_t> header_line;
};

// "Invalid TOML in …" when the text does not parse.
Result<CodexEntry> find_codex_entry(std::string_view text, const std::string& binary_path);

// The table install appends.
std::string codex_block(const std::string& binary_path);

// The text with the table appended after a blank line.
std::string with_codex_entry(std::string_view text, const std::string& binary_path);

// The text without the table that starts at `header_line` (its sub-tables too) and without the
// blank line install put before it.
std::string without_codex_entry(std::string_view text, size_t header_line);

}  // namespace aruv
