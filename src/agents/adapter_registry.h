#pragma once
// The agent CLIs this build can run a chat with.
#include <span>
#include <string_view>

#include "agents/adapter.h"

namespace aruv {

// The adapters in their listing order (claude, codex, cursor, as far as each exists). One shared
// instance of each lives as long as the process.
std::span<const AgentAdapter* const> listed_adapters();

// Exact, case-sensitive match on the id; nullptr when this build has no such agent.
const AgentAdapter* find_adapter(std::string_view id);

// One capability object per listed adapter, "available" from a PATH search for its program; a
// CLI that lists its models runs in `pool`.
Json agent_capabilities(ProcessPool& pool);

}  // namespace aruv
