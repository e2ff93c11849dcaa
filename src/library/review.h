#pragma once
// The review of one definition: its secrets, a summary and detail lines that show what would run
// with every secret hidden, and the reason that makes it unusable, if any.
#include <string_view>

#include "library/snapshot.h"

namespace aruv {

inline constexpr size_t kMaxSummaryBytes = 120;
inline constexpr size_t kMaxDetailBytes = 2000;

// Names that decide what a process runs (PATH, LD_*, NODE_OPTIONS, ...), ASCII case-insensitive.
bool is_launch_variable(std::string_view name);

// 1 to 64 ASCII letters, digits, "_" and "-".
bool is_valid_server_name(std::string_view name);

// Fills secrets (added to what the expansion found), summary, detail and reason from the
// definition's name, raw, effective, transport, scope and cwd.
void review_definition(McpServerDefinition& definition, const LibraryContext& context);

}  // namespace aruv
