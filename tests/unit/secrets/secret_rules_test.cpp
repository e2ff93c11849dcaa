#include <gtest/gtest.h>

#include "secrets/secret_rules.h"
#include "secrets/secret_value.h"
#include "secrets/secret_set.h"

namespace aruv {
namespace {

TEST(SecretName, Classification) {
  struct Case {
    const char* name;
    bool secret;
  } cases[] = {
      {"OPENAI_API_KEY", true}, {"x-api-key", true},     {"--auth-token", true},   {"DB_PASSWORD", true},
      {"Authorization", true},  {"GITHUB_PAT", true},    {"/password", true},      {"MYAPIKEY", true},
      {"AccessToken", true},    {"aws.secretKey", true}, {"Passphrase", true},     {"token", true},
      {"auth", true},           {"xauth", true},         {"oauth", true},          {"X-Goog-Api-Key", true},
      {"DATABASE_CONNECTIONSTRING", true},               {"sig", true},            {"--headers", true},
      {"PATH", false},          {"HOME", false},         {"keyboard", false},      {"monkey", false},
      {"tokens", false},        {"author", false},       {"oauth2", false},        {"sessioncookie", false},
      {"", false},              {"--", false},           {"uth", false},           {"passport", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_secret_name(c.name), c.secret) << c.name;
}

TEST(SecretValue, TokenPrefixFamilies) {
  const char* tokens[] = {
      "sk-proj-abcdefghijklmnop",          // OpenAI style, hyphen
      "sk_live_51Habcdefghijkl",           // Stripe style, underscore
      "ghp_16C7e42F292c6912E7710c838347Ae178B4a",
      "gho_16C7e42F292c6912E7710c838347Ae178B4a",
      "ghs_16C7e42F292c6912E7710c838347Ae178B4a",
      "ghu_16C7e42F292c6912E7710c838347Ae178B4a",
      "github_pat_11ABCDEFG0123456789_abcdefghij",
      "glpat-abcdefghijklmnopqrst",
      "xoxb-123456789012-abcdefghij",
      "xoxp-123456789012-abcdefghij",
      "AIzaSyDdI0hCZtE6vySjMm-WEfRq3CPzqKqqsHI",
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln",
  };
  for (const char* t : tokens) {
    EXPECT_TRUE(has_token_prefix(t)) << t;
    EXPECT_TRUE(looks_like_secret_value(t)) << t;
  }
  // Too short, or with whitespace, the prefix alone is not enough.
  EXPECT_FALSE(has_token_prefix("sk-abc"));
  EXPECT_FALSE(has_token_prefix("ghp_ abcdefghijklmnop"));
  EXPECT_FALSE(has_token_prefix("Sk-abcdefghijklmnopqr"));  // prefixes are case-sensitive
  EXPECT_FALSE(has_token_prefix("ghr_abcdefghijklmnopqr"));
}

TEST(SecretValue, Classification) {
  struct Case {
    const char* value;
    bool secret;
  } cases[] = {
      // Random-looking values and UUIDs.
      {"123e4567-e89b-12d3-a456-426614174000", true},
      {"a1b2c3d4e5f6g7h8", true},
      {"  a1b2c3d4e5f6g7h8\n", true},
      {"Abcdefgh-ijklmnop-qrstuvwx-yz012345", true},  // 32+ bytes with digit, upper and lower
      {"build.a1b2c3d4e5f6g7h8i9", true},
      {"aaaaaaaaaaaaaaaaaaaa", false},                 // no digit
      {"12345678901234567890", false},                 // no letter
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef", false},     // no digit
      {"a1b2c3d4e5f6g7h8.js", false},                  // a script, not a secret
      {"node_modules/a1b2c3d4e5f6g7h8", false},        // "/" is not in the alphabet
      {"a1b2c3d4e5f6g7h", false},                      // 15 bytes
      {"123e4567-e89b-12d3-a456-42661417400", false},  // not a UUID and pieces too short
      // Credentials with a scheme.
      {"Basic dXNlcjpwYXNz", true},
      {"bearer abc", true},
      {"BEARER abc", true},
      {"basic abc", false},
      {"Bearer", false},
      // Connection strings.
      {"Server=db;User Id=sa;Password=hunter2", true},
      {"Server=db; pwd = x", true},
      {"Server=db;Password=", false},
      {"Server=db;Database=app", false},
      // URLs.
      {"https://user:pass@example.com/", true},
      {"https://example.com/?api_key=abcd1234", true},
      {"https://example.com:8443/path", false},
      {"https://example.com/?page=2", false},
      // Plain words.
      {"hello world", false},
      {"true", false},
      {"/usr/local/bin/node", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_secret_value(c.value), c.secret) << c.value;
}

TEST(BareCredential, HeaderLinesAndSchemes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Authorization: Bearer abc", "abc"},
      {"X-Api-Key: ${KEY}", "${KEY}"},
      {"X-Api-Key:${KEY}", "${KEY}"},
      {"Bearer   xyz", "xyz"},
      {"token abc", "abc"},
      {"TOKEN abc", "abc"},
      {"apikey abc", "abc"},
      {"Basic dXNl", "dXNl"},
      {"  plain  ", "plain"},
      {"https://x", "https://x"},
      {"Auth:value", "Auth:value"},
      {"Bearer", "Bearer"},
      {"Authorization: Bearer", "Bearer"},
      {"X_Key: v", "X_Key: v"},  // "_" is not part of a header name
      {"bearers abc", "bearers abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(bare_credential(c.in), c.out) << c.in;
}

TEST(PlainToken, ShellCharactersWhitespaceAndScripts) {
  struct Case {
    const char* value;
    bool plain;
  } cases[] = {
      {"abc123", true},        {"${TOKEN}", true},     {"pre${TOKEN}post", true}, {"a b", false},
      {"a;b", false},          {"a&b", false},         {"$HOME", false},          {"a`b`", false},
      {"a\"b", false},         {"run.PS1", false},     {"tool.exe", false},       {"x.ts", false},
      {"a\x01z", false},       {"a\x7fz", false},      {"a\xc2\x85z", false},     {"caf\xc3\xa9", true},
      {"a\xc2\xa0z", false},   {"a{b}", false},        {"${1X}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_token(c.value), c.plain) << c.value;
}

TEST(AddSecret, IgnoresTinyLiteralAndReferenceOnlyValues) {
  SecretSet set;
  for (const char* v : {"abc", "true", "false", "null", "${TOKEN}", "\"${TOKEN}\"", "'${env:TOKEN}'", "${TOKEN:-}",
                        "Bearer ${TOKEN}", "Authorization: Bearer ${TOKEN}", ""})
    add_secret(set, v);
  EXPECT_TRUE(set.values().empty());

  for (const char* v : {"abcd", "'quoted1'", "${TOKEN}x", "${1X}", "abcd", "Bearer abcd"}) add_secret(set, v);
  EXPECT_EQ(set.values(), (std::vector<std::string>{"abcd", "'quoted1'", "${TOKEN}x", "${1X}", "Bearer abcd"}));
  EXPECT_FALSE(set.may_decide || set.has_ampersand || set.found_in_url);
}

}  // namespace
}  // namespace aruv
