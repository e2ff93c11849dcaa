#include "agents/turn_parse_state.h"

#include <utility>

#include "agents/clipping.h"
#include "util/limit_text.h"
#include "secrets/known_secrets.h"
#include "secrets/secret_text.h"

namespace aruv {
namespace {

// Tails this short are released as they are even after an abnormal end.
constexpr size_t kShortestHiddenTail = 4;

AgentEvent delta(std::string text) {
  return {{"type", "delta"}, {"text", limit_text(text, kAssistantTextLimit)}};
}

}  // namespace

std::optional<AgentEvent> TurnParseState::stream_text(std::string_view piece) {
  std::string emitted = redact_stream(secrets, pending, piece);
  if (emitted.empty()) return std::nullopt;
  return delta(std::move(emitted));
}

std::optional<AgentEvent> TurnParseState::flush_text(TextEnd end) {
  std::string held = std::exchange(pending, std::string());
  if (held.empty()) return std::nullopt;
  if (end == TextEnd::Abnormal && held.size() >= kShortestHiddenTail) return delta(std::string(kRedacted));
  return delta(hide_known_secrets(secrets, held));
}

}  // namespace aruv
