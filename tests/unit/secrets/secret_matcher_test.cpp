#include <gtest/gtest.h>

#include <random>

#include "secrets/secret_matcher.h"
#include "util/text.h"

namespace aruv {
namespace {

// The plain reading of find(): the earliest start at or after `from` and before `limit`, and
// there the longest pattern.
std::optional<SecretMatcher::Match> naive_find(const std::vector<std::string>& patterns, std::string_view text, size_t from,
                                               size_t limit) {
  for (size_t s = from; s < text.size() && s < limit; ++s) {
    size_t best = 0;
    for (const auto& p : patterns)
      if (!p.empty() && text.substr(s).starts_with(p)) best = std::max(best, p.size());
    if (best) return SecretMatcher::Match{s, best};
  }
  return std::nullopt;
}

// The plain reading of held_back(): the longest end of the text, starting a character, that is
// a proper prefix of some pattern.
size_t naive_held_back(const std::vector<std::string>& patterns, std::string_view text) {
  for (size_t k = text.size(); k > 0; --k) {
    const size_t at = text.size() - k;
    if (!is_char_boundary(text, at)) continue;
    for (const auto& p : patterns)
      if (p.size() > k && std::string_view(p).starts_with(text.substr(at))) return k;
  }
  return 0;
}

std::string text_of(const std::optional<SecretMatcher::Match>& m) {
  return m ? std::to_string(m->start) + "+" + std::to_string(m->length) : "none";
}

// Small alphabets make overlapping patterns, shared prefixes and patterns inside patterns common;
// the two-byte "é" (C3 A9) puts character boundaries inside them.
TEST(SecretMatcher, AgreesWithAPlainSearchOnRandomOverlappingPatterns) {
  const std::vector<std::string> pieces = {"a", "b", "c", "\xC3\xA9"};
  std::mt19937 random(7);
  auto piece_text = [&](size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += pieces[random() % pieces.size()];
    return out;
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> patterns;
    const size_t count = 1 + random() % 5;
    for (size_t i = 0; i < count; ++i) patterns.push_back(piece_text(1 + random() % 5));
    const SecretMatcher matcher(patterns);
    const std::string text = piece_text(random() % 16);
    const size_t from = text.empty() ? 0 : random() % (text.size() + 1);
    const size_t limit = from + random() % (text.size() + 2);
    std::string described;
    for (const auto& p : patterns) described += "[" + p + "]";
    EXPECT_EQ(text_of(matcher.find(text, from, limit)), text_of(naive_find(patterns, text, from, limit)))
        << described << " in [" << text << "] from " << from << " before " << limit;
    EXPECT_EQ(matcher.held_back(text), naive_held_back(patterns, text)) << described << " at the end of [" << text << "]";
  }
}

TEST(SecretMatcher, EdgeCases) {
  const SecretMatcher none({});
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(text_of(none.find("abc", 0, 3)), "none");
  EXPECT_EQ(none.held_back("abc"), 0u);

  // An empty pattern matches nothing; a pattern found in full is not held back.
  const SecretMatcher m({"", "abcd", "bc"});
  EXPECT_EQ(m.longest(), 4u);
  EXPECT_EQ(text_of(m.find("xabcdx", 0, 6)), "1+4");  // the earlier start wins over the earlier end
  EXPECT_EQ(text_of(m.find("xabcx", 0, 6)), "2+2");
  EXPECT_EQ(text_of(m.find("xabcdx", 2, 6)), "2+2");  // a start before `from` does not count
  EXPECT_EQ(text_of(m.find("xabcdx", 0, 1)), "none");  // starts at or after `limit` do not count
  EXPECT_EQ(m.held_back("xab"), 2u);
  EXPECT_EQ(m.held_back("xabcd"), 0u);
}

}  // namespace
}  // namespace aruv
