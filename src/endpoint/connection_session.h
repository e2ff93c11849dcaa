#pragma once
// Per-connection identity on the host side, and the chat binding that may change it.
#include <optional>
#include <string>

#include "util/json.h"

namespace aruv {

struct ConnectionSession {
  std::string session;              // 64 hex digits, or "chat-" + chat id once bound
  std::optional<std::string> turn;  // the bound turn id, if any
  bool chat_bound = false;          // a bound connection sends no "disconnect" at its end
  bool binding_refused = false;     // an invalid binding ends the connection without "disconnect"
};

// 1 to 64 ASCII letters, digits, '-' or '_' (the alphabet of chat and turn ids).
bool is_valid_binding_id(const std::string& id);

// Applies an "aruv/chat" first message. Returns false when the message is not a binding
// (it is then an ordinary MCP message), or the error that ends the connection.
Result<bool> apply_chat_binding(const Json& message, ConnectionSession& session);

}  // namespace aruv
