#pragma once
// Replacing known secret values by "[redacted]": in a whole text and in text that arrives in
// pieces.
#include <string>
#include <string_view>

#include "secrets/secret_set.h"

namespace aruv {

struct HiddenText {
  std::string text;    // the redacted form of the input up to `final_offset`
  size_t final_offset;  // input offset up to which the text is final
};

// Replaces occurrences left to right (the earliest first, the longest of those starting at the
// same place), stopping before the first occurrence that starts at or after `stop`.
HiddenText hide_known_secrets(const SecretSet& set, std::string_view text, size_t stop);
// The whole text.
std::string hide_known_secrets(const SecretSet& set, std::string_view text);

// Appends `piece` to `pending` and returns the redacted text that is final now; what could still
// be the beginning of a secret stays in `pending` (always shorter than the longest secret).
std::string redact_stream(const SecretSet& set, std::string& pending, std::string_view piece = {});

}  // namespace aruv
