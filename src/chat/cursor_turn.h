#pragma once
// What a Cursor turn needs before its process starts: a plugin folder of its own under the chat
// folder, registered with the turn before anything is written so that a stop or a shutdown
// removes it.
#include <optional>
#include <string>
#include <string_view>

#include "chat/chat_turn.h"
#include "util/result.h"

namespace aruv {

// Creates `folder`/mcp-turn-H/aruv with the plugin files and returns that "aruv" folder.
// "Stopped." when the turn was stopped before the folder was registered.
Result<std::string> prepare_cursor_plugin(ChatTurn& turn, const std::string& folder, std::string_view chat_id,
                                          std::string_view executable_path);

}  // namespace aruv
