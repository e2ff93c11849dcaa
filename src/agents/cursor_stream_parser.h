#pragma once
// Cursor CLI's stream-json output (partial assistant messages, tool-call records), one line at
// a time, as chat events.
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "agents/turn_parse_state.h"

namespace aruv {

// The events of one output line, in the order they are shown. Lines that are not a JSON object,
// and lines of an unknown "type", give none.
std::vector<AgentEvent> parse_cursor_line(std::string_view line, TurnParseState& state);

}  // namespace aruv
