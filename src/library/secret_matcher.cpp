/*
 * Searches text for many patterns in one pass with an Aho-Corasick automaton. The constructor
 * builds a trie and then completes it into a full transition table, which find() and held_back()
 * only read. find() returns the earliest match and the longest one at that start; held_back()
 * tells how many bytes at the end of a text may begin a pattern that goes on in later text.
 */
#include "library/secret_matcher.h"

#include <algorithm>

#include "library/secret_text.h"

namespace aruv {

namespace {
constexpr uint32_t kNone = UINT32_MAX;
constexpr size_t kNoStart = SIZE_MAX;
}  // namespace

SecretMatcher::SecretMatcher(const std::vector<std::string>& patterns) {
  // Bytes that occur in no pattern share class 0.
  for (const auto& p : patterns)
    for (char c : p) {
      auto b = static_cast<unsigned char>(c);
      // The table needs one column per class instead of 256, so few distinct bytes keep it small.
      if (class_of_[b] == 0) class_of_[b] = static_cast<uint8_t>(classes_++);
    }
  for (const auto& p : patterns)
    if (!p.empty()) starts_[static_cast<unsigned char>(p[0])] = true;

  // The trie.
  states_.emplace_back();
  next_.assign(classes_, kNone);
  std::vector<bool> has_children(1, false);
  std::vector<bool> terminal(1, false);
  for (const auto& p : patterns) {
    // An empty pattern would make the root terminal. If there are no others, longest_ stays 0 and
    // both searches return at once.
    if (p.empty()) continue;
    longest_ = std::max(longest_, p.size());
    uint32_t s = 0;
    for (char c : p) {
      size_t slot = size_t{s} * classes_ + class_of_[static_cast<unsigned char>(c)];
      if (next_[slot] == kNone) {
        uint32_t fresh = static_cast<uint32_t>(states_.size());
        State st;
        st.depth = states_[s].depth + 1;
        states_.push_back(st);
        // Adds one row for the new state. slot is an index, so it stays valid when this moves the
        // table.
        next_.resize(next_.size() + classes_, kNone);
        has_children.push_back(false);
        terminal.push_back(false);
        next_[slot] = fresh;
        has_children[s] = true;
      }
      s = next_[slot];
    }
    terminal[s] = true;
  }

  // Fail links in breadth-first order, completing every transition.
  std::vector<uint32_t> queue;
  queue.reserve(states_.size());
  queue.push_back(0);
  for (size_t qi = 0; qi < queue.size(); ++qi) {
    uint32_t u = queue[qi];
    State& su = states_[u];
    if (u != 0) {
      // The fail state is shallower than u, so breadth-first order has already finished it. output
      // becomes the length of the longest pattern ending here, and hold the deepest state on the
      // fail chain that can still be extended.
      const State& f = states_[su.fail];
      su.output = terminal[u] ? su.depth : f.output;
      su.hold = has_children[u] ? u : f.hold;
    }
    for (uint32_t c = 0; c < classes_; ++c) {
      size_t slot = size_t{u} * classes_ + c;
      uint32_t v = next_[slot];
      // The fail state's row is already complete, so one lookup replaces a walk along the chain.
      uint32_t via_fail = u == 0 ? 0 : next_[size_t{su.fail} * classes_ + c];
      if (v == kNone) {
        next_[slot] = via_fail;
      } else {
        states_[v].fail = via_fail;
        queue.push_back(v);
      }
    }
  }
}

// limit bounds where a match may start, not where it ends: for "abc" in "xxabc", limit 3 returns
// the match at 2 and limit 2 returns nothing.
std::optional<SecretMatcher::Match> SecretMatcher::find(std::string_view text, size_t from, size_t limit) const {
  if (longest_ == 0) return std::nullopt;
  const size_t n = text.size();
  uint32_t state = 0;
  size_t best_start = kNoStart, best_length = 0;
  for (size_t i = from; i < n; ++i) {
    if (state == 0 && best_start == kNoStart) {
      // Nothing in progress: skip bytes that start no pattern.
      while (i < n && !starts_[static_cast<unsigned char>(text[i])]) ++i;
      if (i >= n || i >= limit) return std::nullopt;
    }
    state = step(state, text[i]);
    const State& s = states_[state];
    size_t in_progress = i + 1 - s.depth;  // earliest start that may still complete
    if (best_start != kNoStart) {
      // With "ab" and "abcd" in "abcx", "ab" is kept while "abcd" is still possible; at "x" the
      // state drops to the root, in_progress becomes 4 and the loop ends with "ab".
      if (in_progress > best_start) break;  // nothing earlier or longer can follow
    } else if (in_progress >= limit) {
      return std::nullopt;
    }
    if (s.output) {
      size_t start = i + 1 - s.output;
      // An equal start means a longer pattern; an earlier one means a pattern that encloses the
      // match, as "abcd" does "bc".
      if (best_start == kNoStart || start <= best_start) {
        best_start = start;
        best_length = s.output;
      }
    }
  }
  if (best_start == kNoStart || best_start >= limit) return std::nullopt;
  return Match{best_start, best_length};
}

size_t SecretMatcher::held_back(std::string_view text) const {
  if (longest_ == 0) return 0;
  // Only an end shorter than the longest pattern can be a proper prefix of one.
  size_t from = text.size() > longest_ - 1 ? text.size() - (longest_ - 1) : 0;
  uint32_t state = 0;
  for (size_t i = from; i < text.size(); ++i) state = step(state, text[i]);
  // Goes from the longest candidate to shorter ones until the held part starts on a character
  // boundary, so that no character is split. Reaching the root means that nothing is held.
  uint32_t h = states_[state].hold;
  while (h != 0 && !is_char_boundary(text, text.size() - states_[h].depth)) h = states_[states_[h].fail].hold;
  return states_[h].depth;
}

}  // namespace aruv
