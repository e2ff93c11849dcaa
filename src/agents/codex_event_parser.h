#pragma once
// Codex CLI's JSON event lines ("exec --json"), one at a time, as chat events. Codex does not
// stream text, so no "delta" is ever produced.
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "agents/turn_parse_state.h"

namespace aruv {

// The events of one output line, in order. Lines that are not a JSON object, and lines of an
// unknown "type" or item type, give none.
std::vector<AgentEvent> parse_codex_line(std::string_view line, TurnParseState& state);

}  // namespace aruv
