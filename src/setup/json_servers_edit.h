#pragma once
// The "mcpServers" entry of a JSON settings file (Cursor's mcp.json, Gemini CLI's and Qwen Code's
// settings.json), added and removed as text so the user's formatting, order and comments stay.
#include <string>
#include <string_view>

#include "util/result.h"

namespace aruv {

struct JsonServerEntry {
  bool present = false;
  std::string command;  // empty when not text
};

// Comments (// and /* */) are allowed, as these CLIs allow them; anything else that is not JSON
// is an error naming the offset.
Result<JsonServerEntry> find_json_server(std::string_view text, std::string_view name);

// The text with "name": {"command": …, "args": ["mcp"]} added to "mcpServers" (made when
// missing); an empty text becomes a new document.
Result<std::string> with_json_server(std::string_view text, std::string_view name, const std::string& binary_path);

// The text without that entry; nothing when there is none.
Result<std::string> without_json_server(std::string_view text, std::string_view name);

}  // namespace aruv
