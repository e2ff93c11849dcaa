#include "chat/chat_event.h"

#include "bridge/native_output_fit.h"
#include "wire/compact_json.h"
#include "wire/native_frame.h"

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

Result<std::string> chat_event_frame(std::string_view chat_id, const std::optional<std::string>& turn_id,
                                     const Json& event) {
  // Room for the envelope and the event's own texts, so that a delta is written without
  // growing the buffer.
  size_t room = 96 + chat_id.size() + (turn_id ? turn_id->size() : 0);
  if (event.is_object())
    for (const auto& [key, item] : event.get_ref<const Json::object_t&>())
      room += key.size() + 8 + (item.is_string() ? item.get_ref<const std::string&>().size() : 16);
  std::string frame;
  frame.reserve(room);
  frame.append(4, '\0');  // the length, set below
  // Members in the order the JSON object writes them: "chat" < "event" < "turnId" < "type".
  frame += R"({"chat":)";
  append_json_string(frame, chat_id);
  frame += R"(,"event":)";
  append_compact_json(frame, event);
  if (turn_id) {
    frame += R"(,"turnId":)";
    append_json_string(frame, *turn_id);
  }
  frame += R"(,"type":"chat_event"})";
  const size_t size = frame.size() - 4;
  // Too large for one message: the tree is cut as chat_event cuts it.
  if (size > kMaxOutboundFrame) return encode_frame(chat_event(chat_id, turn_id, event));
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return frame;
}

std::optional<FrameJoin> delta_join(std::string_view frame, std::string_view chat_id, const Json& event) {
  if (!event.is_object() || event.size() != 2) return std::nullopt;
  const std::string* type = string_member(event, "type");
  const std::string* text = string_member(event, "text");
  if (!type || *type != "delta" || !text) return std::nullopt;
  // The frame as chat_event_frame writes it: {"chat":C,"event":{"text":"T","type":"delta"}...
  std::string head = R"({"chat":)";
  append_json_string(head, chat_id);
  head += R"(,"event":{"text":")";
  constexpr std::string_view kAfterText = R"(","type":"delta"})";
  if (frame.size() < 4 || frame.substr(4, head.size()) != head) return std::nullopt;
  const size_t text_end = frame.rfind(kAfterText);
  // Escaped text holds no bare quote, so the last such run ends the text; a cut event has none.
  if (text_end == std::string_view::npos || text_end < 4 + head.size()) return std::nullopt;
  return FrameJoin{4 + head.size(), frame.size() - text_end};
}

Json error_event(const std::string& message, const std::string& code) {
  Json event = {{"type", "error"}, {"message", message}};
  if (!code.empty()) event["code"] = code;
  return event;
}

Json end_event() { return {{"type", "end"}}; }

}  // namespace aruv
