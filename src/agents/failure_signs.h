#pragma once
// How an agent CLI says that it cannot run a turn: its machine codes for the three ways, and the
// phrases of its error texts that tell two of them apart.
#include <span>
#include <string_view>

#include "util/result.h"

namespace aruv {

struct FailureCodes {
  ErrorCode missing;       // program not on PATH
  ErrorCode not_ready;     // not signed in or not configured
  ErrorCode incompatible;  // the CLI does not accept our command line
};

struct FailureSigns {
  FailureCodes codes;
  // Lower-case ASCII phrases, matched anywhere in the lowered text.
  std::span<const std::string_view> incompatible;
  std::span<const std::string_view> not_ready;
};

}  // namespace aruv
