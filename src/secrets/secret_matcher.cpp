#include "secrets/secret_matcher.h"

#include <algorithm>

#include "secrets/secret_text.h"

namespace aruv {

namespace {
constexpr uint32_t kNone = UINT32_MAX;
constexpr size_t kNoStart = SIZE_MAX;
}  // namespace

SecretMatcher::SecretMatcher(const std::vector<std::string>& patterns) {
  assign_classes(patterns);
  TrieMarks marks = build_trie(patterns);
  link_failures(marks);
  put_outputs_last();
}

void SecretMatcher::assign_classes(const std::vector<std::string>& patterns) {
  // Bytes that occur in no pattern share class 0.
  for (const auto& p : patterns)
    for (char c : p) {
      auto b = static_cast<unsigned char>(c);
      if (class_of_[b] == 0) class_of_[b] = static_cast<uint8_t>(classes_++);
    }
  for (const auto& p : patterns)
    if (!p.empty()) starts_[static_cast<unsigned char>(p[0])] = true;
}

SecretMatcher::TrieMarks SecretMatcher::build_trie(const std::vector<std::string>& patterns) {
  states_.emplace_back();
  next_.assign(classes_, kNone);
  TrieMarks marks{{false}, {false}};
  for (const auto& p : patterns) {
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
        next_.resize(next_.size() + classes_, kNone);
        marks.has_children.push_back(false);
        marks.terminal.push_back(false);
        next_[slot] = fresh;
        marks.has_children[s] = true;
      }
      s = next_[slot];
    }
    marks.terminal[s] = true;
  }
  return marks;
}

// Fail links in breadth-first order, completing every transition.
void SecretMatcher::link_failures(const TrieMarks& marks) {
  std::vector<uint32_t> queue;
  queue.reserve(states_.size());
  queue.push_back(0);
  for (size_t qi = 0; qi < queue.size(); ++qi) {
    uint32_t u = queue[qi];
    State& su = states_[u];
    if (u != 0) {
      const State& f = states_[su.fail];
      su.output = marks.terminal[u] ? su.depth : f.output;
      su.hold = marks.has_children[u] ? u : f.hold;
    }
    for (uint32_t c = 0; c < classes_; ++c) {
      size_t slot = size_t{u} * classes_ + c;
      uint32_t v = next_[slot];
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

// Renumber so that states where a pattern ends come last (the root stays first), and store
// row offsets: the search then tells a match by comparing the row with one bound.
void SecretMatcher::put_outputs_last() {
  std::vector<uint32_t> renumbered(states_.size());
  uint32_t count = 0;
  for (int with_output = 0; with_output < 2; ++with_output)
    for (size_t s = 0; s < states_.size(); ++s)
      if ((states_[s].output != 0) == (with_output != 0)) renumbered[s] = count++;
  std::vector<State> states(states_.size());
  std::vector<uint32_t> next(next_.size());
  for (size_t s = 0; s < states_.size(); ++s) {
    State st = states_[s];
    st.fail = renumbered[st.fail];
    st.hold = renumbered[st.hold];
    states[renumbered[s]] = st;
    for (uint32_t c = 0; c < classes_; ++c)
      next[size_t{renumbered[s]} * classes_ + c] = renumbered[next_[s * classes_ + c]] * classes_;
  }
  uint32_t without_output = 0;
  for (const auto& st : states_) without_output += st.output == 0;
  first_output_row_ = without_output * classes_;
  states_ = std::move(states);
  next_ = std::move(next);
}

std::optional<SecretMatcher::Match> SecretMatcher::find(std::string_view text, size_t from, size_t limit) const {
  if (longest_ == 0) return std::nullopt;
  const size_t n = text.size();
  uint32_t row = 0;
  size_t i = from;
  size_t best_start = kNoStart, best_length = 0;

  // Until the first pattern ends: follow transitions only (locals keep the loop free of reloads).
  const uint32_t* next = next_.data();
  const uint8_t* class_of = class_of_;
  const bool* starts = starts_;
  const char* bytes = text.data();
  for (; i < n; ++i) {
    if (row == 0) {
      // Nothing in progress: skip bytes that start no pattern.
      while (i < n && !starts[static_cast<unsigned char>(bytes[i])]) ++i;
      if (i >= n || i >= limit) return std::nullopt;
    }
    row = next[row + class_of[static_cast<unsigned char>(bytes[i])]];
    if (row >= first_output_row_) {
      const State& s = state_at(row);
      best_start = i + 1 - s.output;
      best_length = s.output;
      ++i;
      break;
    }
    // Whatever is in progress starts at or after i + 1 - depth.
    if (i + 1 >= limit && i + 1 - state_at(row).depth >= limit) return std::nullopt;
  }
  if (best_start == kNoStart) return std::nullopt;

  // A match is known: keep going while an earlier or longer one may still complete.
  for (; i < n; ++i) {
    row = step(row, text[i]);
    const State& s = state_at(row);
    if (i + 1 - s.depth > best_start) break;
    if (s.output && i + 1 - s.output <= best_start) {
      best_start = i + 1 - s.output;
      best_length = s.output;
    }
  }
  if (best_start >= limit) return std::nullopt;
  return Match{best_start, best_length};
}

size_t SecretMatcher::held_back(std::string_view text) const {
  if (longest_ == 0) return 0;
  // Only an end shorter than the longest pattern can be a proper prefix of one.
  size_t from = text.size() > longest_ - 1 ? text.size() - (longest_ - 1) : 0;
  uint32_t row = 0;
  for (size_t i = from; i < text.size(); ++i) row = step(row, text[i]);
  uint32_t h = state_at(row).hold;
  while (h != 0 && !is_char_boundary(text, text.size() - states_[h].depth)) h = states_[states_[h].fail].hold;
  return states_[h].depth;
}

}  // namespace aruv
