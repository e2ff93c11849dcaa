#include <gtest/gtest.h>

#include <string>

#include "agents/clipping.h"
#include "support/agent_lines.h"

namespace aruv {
namespace {

using testing::secrets_of;

const std::string kEllipsis = "\xE2\x80\xA6";
const std::string kEuro = "\xE2\x82\xAC";      // three bytes
const std::string kE = "\xC3\xA9";             // two bytes
const std::string kSmile = "\xF0\x9F\x98\x80";  // four bytes

std::string a(size_t n) { return std::string(n, 'a'); }

// clip_text may end three bytes past its limit; clip_output never passes it.
TEST(Clipping, TwoRulesAtEveryLimit) {
  struct Case {
    const char* what;
    std::string text;
    size_t limit;
    std::string clip_text;
    std::string clip_output;
  } cases[] = {
      {"401 ASCII bytes at 400", a(401), 400, a(400) + kEllipsis, a(397) + kEllipsis},
      {"exactly 400 bytes", a(400), 400, a(400), a(400)},
      {"character across 400", a(399) + kEuro, 400, a(399) + kEllipsis, a(397) + kEllipsis},
      {"character across 397", a(396) + kEuro + "bbbbb", 400, a(396) + kEuro + "b" + kEllipsis, a(396) + kEllipsis},
      {"character across 300", a(299) + kE + "x", 300, a(299) + kEllipsis, a(297) + kEllipsis},
      {"character across 297", a(296) + kEuro + "bbbb", 300, a(296) + kEuro + "b" + kEllipsis, a(296) + kEllipsis},
      {"exactly 300 bytes", a(298) + kE, 300, a(298) + kE, a(298) + kE},
      {"character across 2000", a(1999) + kE + "x", 2000, a(1999) + kEllipsis, a(1997) + kEllipsis},
      {"character across 131072", a(131070) + kSmile, 131072, a(131070) + kEllipsis, a(131069) + kEllipsis},
      {"exactly 131072 bytes", a(131068) + kSmile, 131072, a(131068) + kSmile, a(131068) + kSmile},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clip_text(SecretSet(), c.text, c.limit), c.clip_text) << c.what;
    EXPECT_EQ(clip_output(SecretSet(), c.text, c.limit), c.clip_output) << c.what;
  }
}

TEST(Clipping, RedactsBeforeCutting) {
  // A long secret shrinks to the marker, so nothing needs cutting.
  std::string long_secret = "tok-" + std::string(500, 'z');
  SecretSet secrets;
  secrets.insert(long_secret);
  EXPECT_EQ(clip_text(secrets, "key=" + long_secret + " ok", 400), "key=[redacted] ok");
  EXPECT_EQ(clip_output(secrets, "key=" + long_secret + " ok", 300), "key=[redacted] ok");
  // A secret that begins just before the cut is hidden whole, never half shown.
  SecretSet short_secret = secrets_of({"SECRET-VALUE"});
  EXPECT_EQ(clip_text(short_secret, a(395) + "SECRET-VALUE", 400), a(395) + "[reda" + kEllipsis);
  EXPECT_EQ(clip_output(short_secret, a(395) + "SECRET-VALUE", 400), a(395) + "[r" + kEllipsis);
}

TEST(Clipping, SummarizeInputCutsTopLevelStringsOnly) {
  SecretSet secrets = secrets_of({"hunter22"});
  Json input = {
      {"short", "pw hunter22"},
      {"long", a(299) + kEuro},
      {"exact", a(300)},
      {"nested", {{"deep", a(500) + "hunter22"}}},
      {"list", Json::array({a(400)})},
      {"number", 5},
  };
  Json expected = {
      {"short", "pw [redacted]"},
      {"long", a(299) + kEllipsis},
      {"exact", a(300)},
      {"nested", {{"deep", a(500) + "[redacted]"}}},
      {"list", Json::array({a(400)})},
      {"number", 5},
  };
  EXPECT_EQ(summarize_input(secrets, input), expected);
  // Values that are not objects are only redacted.
  EXPECT_EQ(summarize_input(secrets, a(350) + "hunter22"), Json(a(350) + "[redacted]"));
  EXPECT_EQ(summarize_input(secrets, Json::array({"hunter22", 1})), Json::array({"[redacted]", 1}));
  EXPECT_EQ(summarize_input(secrets, Json()), Json());
  // Keys come from the agent too.
  EXPECT_EQ(summarize_input(secrets, {{"hunter22", "x"}}), Json({{"[redacted]", "x"}}));
}

TEST(Clipping, RedactCopiedReachesKeysAndValuesAtAnyDepth) {
  SecretSet secrets = secrets_of({"hunter22"});
  Json value = {{"a", {{"hunter22!", Json::array({"x hunter22", 3.5, nullptr})}}}};
  Json expected = {{"a", {{"[redacted]!", Json::array({"x [redacted]", 3.5, nullptr})}}}};
  EXPECT_EQ(redact_copied(secrets, value), expected);
  EXPECT_EQ(redact_copied(SecretSet(), value), value);
}

// Copied values keep their kind and, when short, their content; long strings anywhere in them
// are cut like texts, and a list or object that is still long becomes null.
TEST(Clipping, CopiedValuesAreRedactedAndBounded) {
  SecretSet secrets = secrets_of({"hunter22"});
  Json many = Json::array();
  for (int i = 0; i < 2000; ++i) many.push_back(i);
  struct Case {
    const char* name;
    Json value;
    Json expected;
  } cases[] = {
      {"short id", "toolu_01", "toolu_01"},
      {"number", 0.25, 0.25},
      {"null", nullptr, nullptr},
      {"secret", "id-hunter22", "id-[redacted]"},
      {"at the limit", a(256), a(256)},
      {"2 MiB id", a(2 * 1024 * 1024), a(256) + kEllipsis},
      {"characters kept whole", a(255) + kEuro, a(255) + kEllipsis},
      {"long key and value", Json{{a(300), a(300)}}, Json{{a(256) + kEllipsis, a(256) + kEllipsis}}},
      {"long list", many, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(clip_copied(secrets, c.value), c.expected) << c.name;
}

}  // namespace
}  // namespace aruv
