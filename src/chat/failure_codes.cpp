/*
 * Lowers an error text once, searches it for the phrases its agent supplies and answers with that
 * agent's own code.
 */
#include "chat/failure_codes.h"

#include <string>

#include "util/text.h"

namespace aruv {
namespace {

// Phrases must be in lower case, since only the text is lowered; an empty list matches nothing.
bool holds_any(std::string_view lowered, std::span<const std::string_view> phrases) {
  for (std::string_view phrase : phrases)
    if (lowered.find(phrase) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::optional<AgentCode> classify_failure(const AgentAdapter& agent, std::string_view text) {
  const std::string lowered = lower_ascii(text);
  const FailureSigns& signs = agent.failure_signs();
  if (holds_any(lowered, signs.incompatible)) return agent.code(ErrorCode::AgentIncompatible);
  if (holds_any(lowered, signs.not_ready)) return agent.code(ErrorCode::AgentNotReady);
  return std::nullopt;
}

}  // namespace aruv
