#pragma once
// Reading an agent's machine code out of its error texts.
#include <optional>
#include <string_view>

#include "agents/adapter.h"
#include "util/result.h"

namespace aruv {

// The agent's incompatible code when the text (ASCII case ignored) holds one of the agent's
// incompatibility phrases, else the not-ready code for a sign-in phrase, else nothing.
std::optional<AgentCode> classify_failure(const AgentAdapter& agent, std::string_view text);

}  // namespace aruv
