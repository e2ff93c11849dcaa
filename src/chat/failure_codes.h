#pragma once
// The machine codes of a failed agent run, and reading them out of the agent's error texts.
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace aruv {

struct FailureCodes {
  ErrorCode missing;      // program not on PATH
  ErrorCode not_ready;    // not signed in or not configured
  ErrorCode incompatible; // the CLI does not accept our command line
};

// "claude" and "cursor" have their own codes; any other id gets the codex ones.
FailureCodes failure_codes(std::string_view agent_id);

// The incompatible code when the text (ASCII case ignored) holds one of the agent's
// incompatibility phrases, else the not-ready code for a sign-in phrase, else nothing.
std::optional<ErrorCode> classify_failure(std::string_view agent_id, std::string_view text);

}  // namespace aruv
