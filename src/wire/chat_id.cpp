/*
 * Checks ids by length and by an ASCII alphabet, with one shared test behind the chat id limit.
 */
#include "wire/chat_id.h"

#include <algorithm>

#include "util/text.h"

namespace aruv {

bool is_id_text(std::string_view id, std::size_t max_size) {
  // Empty must be refused here, because all_of is true for an empty range.
  if (id.empty() || id.size() > max_size) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; });
}

bool is_valid_chat_id(std::string_view id) { return is_id_text(id, 64); }

}  // namespace aruv
