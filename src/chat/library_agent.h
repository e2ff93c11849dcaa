#pragma once
// The one place where the chat names a turn's agent to the library in the library's own terms.
// Everything else in the chat passes the adapter.
#include <optional>

#include "agents/adapter.h"
#include "library/snapshot.h"

namespace aruv {

// The library's name for the adapter's agent; none for an agent the library does not know.
std::optional<AgentId> library_agent(const AgentAdapter& agent);

}  // namespace aruv
