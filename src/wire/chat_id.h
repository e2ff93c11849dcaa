#pragma once
// The ids that name a chat and its turns, the same whether they come from the extension or from
// an agent's MCP connection.
#include <cstddef>
#include <string_view>

namespace aruv {

// 1 to `max_size` ASCII letters, digits, "-" or "_": the alphabet of chat, turn and session ids.
bool is_id_text(std::string_view id, std::size_t max_size);

// Chat and turn ids: 1 to 64 of those characters.
bool is_valid_chat_id(std::string_view id);

}  // namespace aruv
