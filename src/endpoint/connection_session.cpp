/*
 * Decides whether a message is a chat binding and, if so, moves the connection's session from its
 * own name to the chat's.
 */
#include "endpoint/connection_session.h"

#include "wire/chat_id.h"

namespace aruv {

// The extension names chats and turns with the same ids.
bool is_valid_binding_id(const std::string& id) { return is_valid_chat_id(id); }

Result<bool> apply_chat_binding(const Json& message, ConnectionSession& session) {
  const std::string* method = string_member(message, "method");
  if (!method || *method != "aruv/chat") return false;
  const Json* params = member(message, "params");
  const std::string* chat = params ? string_member(*params, "chat") : nullptr;
  if (!chat || !is_valid_binding_id(*chat)) {
    session.binding_refused = true;
    return make_error("Invalid browser chat id");
  }
  std::optional<std::string> turn;
  // params cannot be null here, since the chat id was found through it.
  if (const Json* turn_value = member(*params, "turnId")) {
    if (!turn_value->is_string() || !is_valid_binding_id(turn_value->get_ref<const std::string&>())) {
      session.binding_refused = true;
      return make_error("Invalid browser turn id");
    }
    turn = turn_value->get<std::string>();
  }
  // Written only once both ids have passed, so a bad turn id leaves session and turn unchanged;
  // chat "ab1" gives "chat-ab1", and no turnId clears the turn.
  session.session = "chat-" + *chat;
  session.turn = std::move(turn);
  session.chat_bound = true;
  return true;
}

}  // namespace aruv
