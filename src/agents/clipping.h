#pragma once
// How texts from an agent's output are redacted and bounded before they reach the extension.
// Two cut rules, kept apart on purpose: clip_text may exceed its limit by the three bytes of the
// ellipsis, clip_output never exceeds its limit.
#include <cstddef>
#include <string>
#include <string_view>

#include "secrets/secret_set.h"
#include "util/json.h"

namespace aruv {

inline constexpr size_t kAssistantTextLimit = 131072;  // streamed and complete assistant text
inline constexpr size_t kMessageLimit = 2000;          // error and notice texts
inline constexpr size_t kToolResultLimit = 400;        // results of MCP and other tools; shell and file output
inline constexpr size_t kToolInputLimit = 300;         // commands, paths and other tool-input strings
inline constexpr size_t kCopiedTextLimit = 256;        // session ids, model names, tool ids and names
// A list or object copied from the output (where a number or an id belongs) beyond this many
// bytes of compact text becomes null.
inline constexpr size_t kCopiedValueLimit = 4096;

// Redacted; longer than `limit` bytes: cut at the last character boundary at or before `limit`,
// then "…" appended (so up to limit + 3 bytes).
std::string clip_text(const SecretSet& secrets, std::string_view text, size_t limit);

// Redacted; longer than `limit` bytes: cut at the last character boundary at or before
// `limit` - 3, then "…" appended (so never more than `limit` bytes).
std::string clip_output(const SecretSet& secrets, std::string_view text, size_t limit);

// A tool's input for display: every string at any depth redacted, and of an object every
// top-level string value cut as by clip_text to 300 bytes. Object keys are redacted too, since
// they come from the agent just like the values.
Json summarize_input(const SecretSet& secrets, const Json& input);

// Every string inside the value, object keys included, redacted; for values an event copies
// from the agent's output without other changes (ids, session, cost).
Json redact_copied(const SecretSet& secrets, const Json& value);

// A copied value, redacted and bounded: every string in it (keys too) cut as by clip_text to
// kCopiedTextLimit, and a list or object still longer than kCopiedValueLimit made null. Session
// ids, model names and tool ids are short; an agent that sends megabytes there gets them cut.
Json clip_copied(const SecretSet& secrets, const Json& value);

}  // namespace aruv
