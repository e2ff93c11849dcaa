#include "main/dispatch.h"

#include "wire/native_frame.h"

namespace aruv {

Status run_dispatch(BufferedReader& in, const DispatchHandlers& handlers) {
  std::string frame;
  for (;;) {
    auto got = read_frame_text(in, frame);
    ARUV_TRY(got);
    if (!*got) return {};
    // Most frames are command replies, told apart before anything is parsed. With more frames
    // already waiting (many agents at once), the callers' threads write their answers, so that
    // this one thread is not what limits them all.
    if (frame_kind(frame) == FrameKind::Reply) {
      ARUV_ASSIGN_OR_RETURN(auto reply, read_reply_frame(frame));
      handlers.bridge->deliver(std::move(reply), in.buffered() == 0);
      continue;
    }
    auto parsed = parse_json(frame);
    ARUV_TRY(parsed);
    const Json& message = *parsed;
    const std::string* type = string_member(message, "type");
    if (type && *type == "workspace") {
      if (handlers.workspace) handlers.workspace(message);
    } else if (type && *type == "chat") {
      if (handlers.chat) handlers.chat(message);
    } else if (type && *type == "library") {
      if (handlers.library) handlers.library(message);
    } else if (auto reply = handlers.bridge->handle_reply(message); !reply) {
      return reply;
    }
  }
}

}  // namespace aruv
