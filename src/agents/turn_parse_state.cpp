/*
 * Carries streamed assistant text through redaction: stream_text sends what is final and leaves
 * the doubtful end in pending, which flush_text empties. The same FNV-1a helper serves the running
 * text digest and the bounded keys for long tool ids.
 */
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
constexpr uint64_t kFnvPrime = 1099511628211ull;

// Continues from the given hash, so "ab" followed by "c" hashes the same as "abc", however the
// text was split.
uint64_t fnv1a(uint64_t hash, std::string_view text) {
  for (unsigned char c : text) hash = (hash ^ c) * kFnvPrime;
  return hash;
}

AgentEvent delta(std::string text) {
  return {{"type", "delta"}, {"text", limit_text(text, kAssistantTextLimit)}};
}

}  // namespace

void TextDigest::append(std::string_view piece) {
  bytes += piece.size();
  hash = fnv1a(hash, piece);
}

bool TextDigest::matches(std::string_view text) const { return text.size() == bytes && fnv1a(kEmptyHash, text) == hash; }

std::string tool_key(std::string_view id) {
  if (id.size() <= kCopiedTextLimit) return std::string(id);
  std::string key(id.substr(0, kCopiedTextLimit));
  // A key built here is longer than kCopiedTextLimit, so it cannot equal a short id, which is its
  // own key.
  key += '\0';
  key += std::to_string(id.size());
  key += ':';
  key += std::to_string(fnv1a(TextDigest::kEmptyHash, id));
  return key;
}

std::optional<AgentEvent> TurnParseState::stream_text(std::string_view piece) {
  std::string emitted = redact_stream(secrets, pending, piece);
  if (emitted.empty()) return std::nullopt;
  return delta(std::move(emitted));
}

std::optional<AgentEvent> TurnParseState::flush_text(TextEnd end) {
  // Emptied before any return, so a second flush gives nothing.
  std::string held = std::exchange(pending, std::string());
  if (held.empty()) return std::nullopt;
  if (end == TextEnd::Abnormal && held.size() >= kShortestHiddenTail) return delta(std::string(kRedacted));
  return delta(hide_known_secrets(secrets, held));
}

}  // namespace aruv
