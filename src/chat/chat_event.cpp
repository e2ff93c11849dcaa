#include "chat/chat_event.h"

namespace aruv {

Json chat_event(std::string_view chat_id, const std::optional<std::string>& turn_id, Json event) {
  Json envelope = {{"type", "chat_event"}, {"chat", std::string(chat_id)}, {"event", std::move(event)}};
  if (turn_id) envelope["turnId"] = *turn_id;
  return envelope;
}

Json error_event(const std::string& message, const std::string& code) {
  Json event = {{"type", "error"}, {"message", message}};
  if (!code.empty()) event["code"] = code;
  return event;
}

Json end_event() { return {{"type", "end"}}; }

}  // namespace aruv
