/*
 * Copies the text between matches and writes a marker for each match. Whole texts and streams
 * share one loop, which also reports how much raw input it settled. Streaming erases that much
 * from the caller's buffer.
 */
#include "secrets/known_secrets.h"

#include <algorithm>
#include <utility>

#include "secrets/secret_matcher.h"
#include "secrets/secret_text.h"

namespace aruv {
namespace {

HiddenText hide_with(const SecretMatcher& matcher, std::string_view text, size_t stop) {
  stop = std::min(stop, text.size());
  HiddenText out{std::string(), 0};
  out.text.reserve(text.size());
  size_t pos = 0;
  while (auto m = matcher.find(text, pos, stop)) {
    out.text.append(text.substr(pos, m->start - pos));
    out.text.append(kRedacted);
    pos = m->start + m->length;
  }
  // A replacement may end past `stop`; the text is final up to whichever is later.
  out.final_offset = std::max(pos, stop);
  // With `stop` 5, a match at 3 of length 4 gives offset 7 and nothing to append.
  out.text.append(text.substr(pos, out.final_offset - pos));
  return out;
}

}  // namespace

HiddenText hide_known_secrets(const SecretSet& set, std::string_view text, size_t stop) {
  if (set.empty()) {
    stop = std::min(stop, text.size());
    return HiddenText{std::string(text.substr(0, stop)), stop};
  }
  return hide_with(*set.matcher(), text, stop);
}

std::string hide_known_secrets(const SecretSet& set, std::string_view text) {
  return hide_known_secrets(set, text, text.size()).text;
}

std::string redact_stream(const SecretSet& set, std::string& pending, std::string_view piece) {
  pending.append(piece);
  if (set.empty()) return std::exchange(pending, std::string());
  auto matcher = set.matcher();
  // The held tail stays unredacted, since the next piece may complete a secret in it. Of 10 bytes
  // with 3 held, matches must start before 7.
  size_t hold_from = pending.size() - matcher->held_back(pending);
  HiddenText done = hide_with(*matcher, pending, hold_from);
  pending.erase(0, done.final_offset);
  return std::move(done.text);
}

}  // namespace aruv
