#include "chat/failure_codes.h"

#include <initializer_list>

#include "util/text.h"

namespace aruv {
namespace {

using Phrases = std::initializer_list<std::string_view>;

struct AgentPhrases {
  Phrases incompatible;
  Phrases not_ready;
};

const AgentPhrases kClaude = {
    {"unexpected argument", "unrecognized option", "unknown option", "unknown flag", "invalid permission mode",
     "bypasspermissions mode is disabled", "cannot use --dangerously-skip-permissions", "ebadplatform"},
    {"not logged in", "authentication required", "missing api key", "invalid api key", "401 unauthorized",
     "please run /login", "run claude auth login", "authentication_error"},
};
const AgentPhrases kCodex = {
    {"unexpected argument", "unrecognized option", "unknown option", "unknown flag", "error loading config",
     "failed to load configuration", "invalid configuration"},
    {"codex login", "not logged in", "authentication required", "missing api key", "401 unauthorized",
     "invalid_api_key", "failed to refresh token"},
};
const AgentPhrases kCursor = {
    {"unexpected argument", "unknown option", "workspace trust required", "run everything"},
    {"not logged in", "authentication required", "please run 'agent login'", "invalid api key", "401 unauthorized"},
};

const AgentPhrases& phrases_of(std::string_view agent_id) {
  if (agent_id == "claude") return kClaude;
  if (agent_id == "cursor") return kCursor;
  return kCodex;
}

bool holds_any(std::string_view lowered, Phrases phrases) {
  for (std::string_view phrase : phrases)
    if (lowered.find(phrase) != std::string_view::npos) return true;
  return false;
}

}  // namespace

FailureCodes failure_codes(std::string_view agent_id) {
  if (agent_id == "claude") return {ErrorCode::ClaudeMissing, ErrorCode::ClaudeNotReady, ErrorCode::ClaudeIncompatible};
  if (agent_id == "cursor") return {ErrorCode::CursorMissing, ErrorCode::CursorNotReady, ErrorCode::CursorIncompatible};
  return {ErrorCode::CodexMissing, ErrorCode::CodexNotReady, ErrorCode::CodexIncompatible};
}

std::optional<ErrorCode> classify_failure(std::string_view agent_id, std::string_view text) {
  const std::string lowered = lower_ascii(text);
  const AgentPhrases& phrases = phrases_of(agent_id);
  if (holds_any(lowered, phrases.incompatible)) return failure_codes(agent_id).incompatible;
  if (holds_any(lowered, phrases.not_ready)) return failure_codes(agent_id).not_ready;
  return std::nullopt;
}

}  // namespace aruv
