#pragma once
// What an agent reads on its standard input for one message: the user's text framed with the
// browser context, a skill's prompt, or a chat command.
#include <optional>
#include <string>

namespace aruv {

struct MessageParts {
  bool compact = false;
  std::optional<std::string> skill_prompt;  // the selected skill's prompt, when there is one
  std::string context;                      // the browser state block, already limited
  std::string user_text;
  std::string system_prompt;  // for agents that take their instructions in the message
  bool resumed = false;       // the agent's session already holds the instructions
};

// "/compact", else the skill's prompt, else "[Browser]\n{context}\n\n[User]\n{text}", else the
// text alone: the first rule that applies.
std::string message_text(const MessageParts& parts);

}  // namespace aruv
