/*
 * Finds the library's agent by parsing the adapter's id.
 */
#include "chat/library_agent.h"

namespace aruv {

std::optional<AgentId> library_agent(const AgentAdapter& agent) { return parse_agent(agent.id()); }

}  // namespace aruv
