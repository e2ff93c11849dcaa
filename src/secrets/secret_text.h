#pragma once
// Text rules of the secret detectors and redactors: the marker, environment references,
// quotes and shell characters. General text helpers come from util/text.h.
#include <string>
#include <string_view>

#include "util/text.h"

namespace aruv {

inline constexpr std::string_view kRedacted = "[redacted]";

// The text with every complete ${NAME}, ${env:NAME} and ${NAME:-} (NAME an identifier) removed.
std::string remove_env_refs(std::string_view text);
// Nothing is left once the references are removed (so also true for the empty text).
bool only_env_refs(std::string_view text);

// Surrounding double and single quotes removed.
std::string_view strip_quotes(std::string_view text);

// The shell punctuation that makes a value more than a plain word.
bool is_shell_char(char c);
bool contains_shell_chars(std::string_view text, bool ignore_ampersand = false);

}  // namespace aruv
