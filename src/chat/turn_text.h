#pragma once
// What the agent is told: the system prompt and the text of the user's message.
#include <string>


namespace aruv {

inline constexpr size_t kContextLimit = 4000;

// The browser assistant's standing instructions; with a workspace, the coding sentence too.
std::string system_prompt(bool workspace);

}  // namespace aruv
