#pragma once
// Multi-pattern search over the known secret values (an Aho-Corasick automaton with its
// transitions completed, over byte classes so the table stays small).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aruv {

class SecretMatcher {
 public:
  explicit SecretMatcher(const std::vector<std::string>& patterns);

  struct Match {
    size_t start;
    size_t length;
  };

  // The earliest occurrence of any pattern starting at or after `from` (the longest of those
  // starting there), when it starts before `limit`.
  std::optional<Match> find(std::string_view text, size_t from, size_t limit) const;

  // The length of the longest end of `text` that starts a character and could still grow into
  // a pattern (a proper prefix of one); 0 when none.
  size_t held_back(std::string_view text) const;

  bool empty() const { return longest_ == 0; }
  size_t longest() const { return longest_; }

 private:
  struct State {
    uint32_t depth = 0;
    uint32_t output = 0;  // length of the longest pattern ending here, 0 for none
    uint32_t fail = 0;
    uint32_t hold = 0;    // nearest state on the fail chain (itself included) with children
  };

  // Per trie state while building: whether it has children, whether a pattern ends there.
  struct TrieMarks {
    std::vector<bool> has_children;
    std::vector<bool> terminal;
  };
  void assign_classes(const std::vector<std::string>& patterns);
  TrieMarks build_trie(const std::vector<std::string>& patterns);
  void link_failures(const TrieMarks& marks);
  void put_outputs_last();

  // Transitions hold the target's row offset (state * classes_). States where a pattern ends
  // are numbered last, from first_output_row_ on, so the search touches nothing else until
  // something matches.

  uint32_t step(uint32_t row, char byte) const {
    return next_[row + class_of_[static_cast<unsigned char>(byte)]];
  }
  const State& state_at(uint32_t row) const { return states_[row / classes_]; }

  uint8_t class_of_[256] = {};
  bool starts_[256] = {};
  uint32_t classes_ = 1;
  uint32_t first_output_row_ = 0;
  size_t longest_ = 0;
  std::vector<uint32_t> next_;
  std::vector<State> states_;
};

}  // namespace aruv
