#pragma once
// Cursor takes no system prompt on its command line: the instructions and the browser context
// travel inside the message, where a leading "/" would run one of its slash commands.
#include <optional>
#include <string>
#include <string_view>

namespace aruv {

// A zero width space before every "/" at the start of the text, after a Unicode White_Space
// character, or after U+FEFF.
std::string escape_slash_commands(std::string_view text);

// "[Instructions]\n..." and "[Browser]\n..." blocks (escaped), then "[User]\n" and the user's
// text as it is, joined with blank lines; the user's text alone when there are no blocks.
std::string compose_cursor_prompt(std::optional<std::string_view> instructions, std::string_view browser_text,
                                  std::string_view user_text);

}  // namespace aruv
