#pragma once
// What an output parser remembers from one line of a turn to the next, and the streaming of
// assistant text through redaction.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "agents/adapter.h"
#include "secrets/secret_set.h"

namespace aruv {

// How streamed text ended: a normal end is the end of a block or a message; an abnormal one is a
// failed result or the end of the output.
enum class TextEnd { Normal, Abnormal };

// The length and a hash of a text that arrives in pieces: enough to tell whether a later text
// repeats all of it, without holding what may be megabytes.
struct TextDigest {
  uint64_t bytes = 0;
  uint64_t hash = kEmptyHash;

  void append(std::string_view piece);
  bool matches(std::string_view text) const;
  void clear() { *this = TextDigest(); }

  static constexpr uint64_t kEmptyHash = 14695981039346656037ull;  // FNV-1a's offset basis
};

// One per turn, used by the turn's thread only.
struct TurnParseState {
  TurnParseState(SecretSet turn_secrets, bool compact) : secrets(std::move(turn_secrets)), compact_requested(compact) {}

  TextDigest partial_text;    // Cursor: streamed partial assistant text so far
  int64_t partial_count = 0;  // Cursor: partial assistant messages so far
  SecretSet secrets;          // values to hide in every event
  std::string pending;        // streamed text held back while it may end inside a secret
  std::optional<std::chrono::steady_clock::time_point> started_at;  // Codex: for "ms"
  std::set<std::string> announced_tools;  // Codex, Cursor: tool calls already shown, by tool_key
  bool streamed = false;            // Claude: text deltas since the last complete assistant message
  bool compact_requested = false;   // Claude: this is a compaction turn
  bool compaction_seen = false;     // Claude: the agent reported that it compacted

  // A streamed piece: the redacted text that is final now, as a "delta" (nothing when empty).
  std::optional<AgentEvent> stream_text(std::string_view piece);
  // Releases all held-back text as a "delta". After an abnormal end a tail of more than three
  // bytes becomes "[redacted]": it may be the start of a secret whose rest never came.
  std::optional<AgentEvent> flush_text(TextEnd end);
  // After the last output line.
  std::optional<AgentEvent> finish() { return flush_text(TextEnd::Abnormal); }
};

// The key a tool call is remembered by: its id, or for an id longer than any real one a bounded
// stand-in made of its start, its length and a hash.
std::string tool_key(std::string_view id);

}  // namespace aruv
