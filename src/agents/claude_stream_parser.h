#pragma once
// Claude Code's stream-json output (with partial messages), one line at a time, as chat events.
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "agents/turn_parse_state.h"

namespace aruv {

// The events of one output line, in the order they are shown. Lines that are not a JSON object
// (or are nested deeper than kMaxJsonDepth), and lines of an unknown "type", give none.
std::vector<AgentEvent> parse_claude_line(std::string_view line, TurnParseState& state);

}  // namespace aruv
