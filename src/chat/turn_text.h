#pragma once
// What the agent is told: the system prompt and the text of the user's message.
#include <optional>
#include <string>
#include <string_view>

namespace aruv {

inline constexpr size_t kContextLimit = 4000;

// The browser assistant's standing instructions; with a workspace, the coding sentence too.
std::string system_prompt(bool workspace);

struct MessageParts {
  bool compact = false;
  std::optional<std::string> skill_prompt;  // the selected skill's prompt, when there is one
  std::string context;                      // the browser state block, already limited
  std::string user_text;
};

// The agent's standard input for agents other than Cursor.
std::string message_text(const MessageParts& parts);

}  // namespace aruv
