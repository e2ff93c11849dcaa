#pragma once
// The envelope of everything the chat tells the extension.
#include <optional>
#include <string>
#include <string_view>

#include "bridge/frame_join.h"
#include "util/json.h"
#include "util/result.h"

namespace aruv {

// {"type": "chat_event", "chat": chat id, "event": event} and "turnId" when there is one; an
// event too large for one native message has its longest texts cut to fit.
Json chat_event(std::string_view chat_id, const std::optional<std::string>& turn_id, Json event);

// The same envelope as its native frame, written straight from the event: exactly the bytes
// encode_frame(chat_event(...)) gives, and its error when even the cut event does not fit.
Result<std::string> chat_event_frame(std::string_view chat_id, const std::optional<std::string>& turn_id,
                                     const Json& event);

// For the frame of a text delta ({"type":"delta","text":...} and nothing else, not cut): the
// text's escaped characters are its middle, so consecutive deltas of one turn join into one
// frame whose text is theirs put together. Nothing for any other frame.
std::optional<FrameJoin> delta_join(std::string_view frame, std::string_view chat_id, const Json& event);

Json error_event(const std::string& message, const std::string& code);
Json end_event();

}  // namespace aruv
