#include "chat/chat_event.h"

#include "bridge/native_output_fit.h"

namespace aruv {
namespace {

// What is left of an event whose long texts are cut and that still does not fit: its type and
// the members that are no container, so that "done", "error" and "end" still say what they mean.
Json bare_event(const Json& event) {
  Json bare = Json::object();
  if (!event.is_object()) return bare;
  for (const auto& [key, item] : event.items()) {
    if (key.size() > kUncutStringBytes || item.is_structured()) continue;
    if (item.is_string() && item.get_ref<const std::string&>().size() > kUncutStringBytes + 3) continue;
    bare[key] = item;
  }
  return bare;
}

}  // namespace

Json chat_event(std::string_view chat_id, const std::optional<std::string>& turn_id, Json event) {
  Json envelope = {{"type", "chat_event"}, {"chat", std::string(chat_id)}, {"event", std::move(event)}};
  if (turn_id) envelope["turnId"] = *turn_id;
  // An event is never dropped for its size: its texts are cut to fit one native message.
  if (!cut_to_fit(envelope)) envelope["event"] = bare_event(envelope["event"]);
  return envelope;
}

Json error_event(const std::string& message, const std::string& code) {
  Json event = {{"type", "error"}, {"message", message}};
  if (!code.empty()) event["code"] = code;
  return event;
}

Json end_event() { return {{"type", "end"}}; }

}  // namespace aruv
