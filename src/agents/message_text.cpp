/*
 * Builds an agent's input by early return, so a compaction request or a skill's prompt leaves out
 * context and user text.
 */
#include "agents/message_text.h"

namespace aruv {

std::string message_text(const MessageParts& parts) {
  if (parts.compact) return "/compact";
  if (parts.skill_prompt) return *parts.skill_prompt;
  if (!parts.context.empty()) return "[Browser]\n" + parts.context + "\n\n[User]\n" + parts.user_text;
  return parts.user_text;
}

}  // namespace aruv
