#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "secrets/known_secrets.h"
#include "secrets/secret_text.h"
#include "support/hide_reference.h"

namespace aruv {
namespace {

SecretSet set_of(std::initializer_list<const char*> values) {
  SecretSet set;
  for (const char* v : values) set.insert(v);
  return set;
}

TEST(RedactStream, HoldsBackTheBeginningOfASecret) {
  SecretSet set = set_of({"secret"});
  std::string pending;
  EXPECT_EQ(redact_stream(set, pending, "hello se"), "hello ");
  EXPECT_EQ(pending, "se");
  EXPECT_EQ(redact_stream(set, pending, "cret world"), "[redacted] world");
  EXPECT_EQ(pending, "");
}

TEST(RedactStream, ReleasesAHeldTailThatDidNotContinue) {
  SecretSet set = set_of({"password"});
  std::string pending;
  EXPECT_EQ(redact_stream(set, pending, "my pas"), "my ");
  EXPECT_EQ(redact_stream(set, pending, "ta is good"), "pasta is good");
  EXPECT_EQ(pending, "");
  // The tail is held only while it can still become a secret; "ss" after "pa" is still possible.
  EXPECT_EQ(redact_stream(set, pending, "xpa"), "x");
  EXPECT_EQ(redact_stream(set, pending, "ss"), "");
  EXPECT_EQ(pending, "pass");
  EXPECT_EQ(redact_stream(set, pending, "word!"), "[redacted]!");
}

TEST(RedactStream, ShorterSecretInsideAPossibleLongerOneWaits) {
  SecretSet set = set_of({"abcd", "abcdefgh"});
  std::string pending;
  EXPECT_EQ(redact_stream(set, pending, "x abcdef"), "x ");
  EXPECT_EQ(pending, "abcdef");
  EXPECT_EQ(redact_stream(set, pending, "gh y"), "[redacted] y");
  EXPECT_EQ(redact_stream(set, pending, "abcdeX"), "[redacted]eX");
}

TEST(RedactStream, EmptySetPassesEverythingThrough) {
  std::string pending;
  EXPECT_EQ(redact_stream(SecretSet(), pending, "abc"), "abc");
  EXPECT_EQ(pending, "");
}

using testing::hide_reference;

// Random texts over a small alphabet (with multi-byte characters) so that secrets, their prefixes
// and overlaps occur often; split at random character boundaries.
TEST(RedactStream, RandomSplitsMatchTheWholeText) {
  const std::vector<std::string> alphabet = {"a", "b", "c", "x", " ", "\xc3\xa9", "\xe2\x82\xac"};
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    auto random_text = [&](size_t chars) {
      std::string s;
      for (size_t i = 0; i < chars; ++i) s += alphabet[pick(alphabet.size())];
      return s;
    };

    std::vector<std::string> values;
    SecretSet set;
    size_t count = 1 + pick(6);
    for (size_t i = 0; i < count; ++i) {
      std::string v = i > 0 && pick(3) == 0 ? values[pick(values.size())] + random_text(1 + pick(3))  // a prefix pair
                                            : random_text(2 + pick(6));
      values.push_back(v);
      set.insert(v);
    }
    size_t longest = 0;
    for (const auto& v : values) longest = std::max(longest, v.size());

    std::string text;
    size_t parts = 5 + pick(30);
    for (size_t i = 0; i < parts; ++i) text += pick(2) ? values[pick(values.size())] : random_text(1 + pick(5));

    std::string whole = hide_known_secrets(set, text);
    ASSERT_EQ(whole, hide_reference(set.values(), text)) << "seed " << seed;

    std::string streamed, pending;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = std::min(text.size(), pos + pick(12));
      while (end < text.size() && !is_char_boundary(text, end)) ++end;
      streamed += redact_stream(set, pending, std::string_view(text).substr(pos, end - pos));
      ASSERT_LT(pending.size(), longest) << "seed " << seed;
      pos = end;
    }
    streamed += hide_known_secrets(set, pending);
    ASSERT_EQ(streamed, whole) << "seed " << seed;
    // With each marker replaced by a character no secret holds, any secret left was emitted in the clear.
    std::string cleared;
    for (size_t i = 0; i < streamed.size();) {
      bool marker = streamed.compare(i, 10, "[redacted]") == 0;
      cleared += marker ? "#" : streamed.substr(i, 1);
      i += marker ? 10 : 1;
    }
    for (const auto& v : values) ASSERT_EQ(cleared.find(v), std::string::npos) << "seed " << seed;
  }
}

TEST(RedactStream, SharedSetFromManyThreads) {
  SecretSet set = set_of({"token-one-1234", "token-two-5678", "tok"});
  const std::string text = "a token-one-1234 b token-two-5678 c tok";
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      std::string out, pending;
      for (size_t i = 0; i < text.size(); i += 3) out += redact_stream(set, pending, std::string_view(text).substr(i, 3));
      results[t] = out + hide_known_secrets(set, pending);
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& r : results) EXPECT_EQ(r, "a [redacted] b [redacted] c [redacted]");
}

}  // namespace
}  // namespace aruv
