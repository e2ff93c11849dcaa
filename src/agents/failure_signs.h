#pragma once
// How an agent CLI says that it cannot run a turn: the phrases of its error texts that tell two
// of the agent codes (util/result.h) apart.
#include <span>
#include <string_view>

#include "util/result.h"

namespace aruv {

struct FailureSigns {
  // Lower-case ASCII phrases, matched anywhere in the lowered text.
  std::span<const std::string_view> incompatible;
  std::span<const std::string_view> not_ready;
};

}  // namespace aruv
