#pragma once
// JSON may escape one half of a surrogate pair on its own ("\ud800"): JSON.stringify writes that
// for a string holding a lone surrogate, and page text carries such strings into everything the
// extension and the agents send us. The text is valid JSON, but no UTF-8 can hold the half, and
// the JSON library refuses it. Every JSON reader of the program reads such an escape as U+FFFD.
#include <optional>
#include <string>
#include <string_view>

namespace aruv {

// The text with every escape of an unpaired surrogate (a high one not followed by an escaped low
// one, or a low one not preceded by a high one) written as \ufffd; nullopt when there is none, so
// the common case copies nothing. The replacement has the escape's length: a parser's line and
// column in the mended text are those of the original.
std::optional<std::string> mend_lone_surrogates(std::string_view text);

}  // namespace aruv
