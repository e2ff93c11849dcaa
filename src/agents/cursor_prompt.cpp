/*
 * Builds the single text a Cursor turn sends. Instructions and browser text get a zero-width space
 * before slashes that could start a command, while the user's text goes in unchanged, so its own
 * commands are not altered.
 */
#include "agents/cursor_prompt.h"

#include <vector>

#include "util/text.h"

namespace aruv {
namespace {

constexpr std::string_view kZeroWidthSpace = "\xE2\x80\x8B";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::string escape_slash_commands(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/') {
      const std::string_view before = text.substr(0, i);
      // "see /help" is changed, but "a/b" is not, so paths keep their inner slashes.
      if (i == 0 || whitespace_before(text, i) != 0 || before.ends_with(kByteOrderMark)) out += kZeroWidthSpace;
    }
    out += text[i];
  }
  return out;
}

std::string compose_cursor_prompt(std::optional<std::string_view> instructions, std::string_view browser_text,
                                  std::string_view user_text) {
  std::vector<std::string> blocks;
  if (instructions) blocks.push_back("[Instructions]\n" + escape_slash_commands(*instructions));
  if (!browser_text.empty()) blocks.push_back("[Browser]\n" + escape_slash_commands(browser_text));
  // With nothing to set it apart from, the user's text needs no heading.
  if (blocks.empty()) return std::string(user_text);
  blocks.push_back("[User]\n" + std::string(user_text));
  std::string out;
  for (const auto& block : blocks) {
    if (!out.empty()) out += "\n\n";
    out += block;
  }
  return out;
}

}  // namespace aruv
