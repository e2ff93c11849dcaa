#pragma once
// What a frame from the extension is, told from its text before any of it is parsed: a reply
// to a browser command unless its object has a "type" member. A reply is then read by the fast
// reader when it can, by the full parser otherwise; any other frame by the full parser alone.
// So each frame becomes one tree at most.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"
#include "util/result.h"

namespace aruv {

// A reply to a browser command: its id and the result to return, as compact JSON text.
struct BrowserReply {
  uint64_t id = 0;
  std::string result;
};

// Spare capacity read_fast_reply leaves in a result, so that the agent's response can be
// wrapped around a screenshot-sized result in place instead of in a fresh copy.
inline constexpr size_t kReplyWrappingRoom = 96;

// The reply carried by an extension message that is not of a routed type: "Missing native
// reply id" without a usable "id"; the "Invalid Chrome reply" result without an object "result".
Result<BrowserReply> reply_from_message(const Json& message);

// The common reply shape, taken from the frame text without a full parse: an object without
// "type", with an integer "id" and an object "result", in the subset read_json_view handles.
// Gives the same reply reply_from_message would give for the parsed frame; nullopt for any
// other frame, which must then be parsed and routed as usual.
std::optional<BrowserReply> read_fast_reply(std::string_view frame_text);

enum class FrameKind {
  Reply,  // an object without "type" at its top level
  Other,  // everything else (routed types, and whatever the full parse must judge)
};

// Scans the top level only; strings are skipped whole. A key written with escapes, a text that
// is not an object or that ends early counts as Other: the full parse decides those.
FrameKind frame_kind(std::string_view frame_text);

// The reply of a Reply frame, as reply_from_message gives it for the parsed frame, or the
// parse error.
Result<BrowserReply> read_reply_frame(std::string_view frame_text);

}  // namespace aruv
