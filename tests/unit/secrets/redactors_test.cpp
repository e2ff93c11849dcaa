#include <gtest/gtest.h>

#include "secrets/known_secrets.h"
#include "secrets/redactors.h"

namespace aruv {
namespace {

struct Flags {
  bool may_decide = false;
  bool has_ampersand = false;
  bool found_in_url = false;
};

void expect_flags(const SecretSet& set, Flags f, const std::string& label) {
  EXPECT_EQ(set.may_decide, f.may_decide) << label << " may_decide";
  EXPECT_EQ(set.has_ampersand, f.has_ampersand) << label << " has_ampersand";
  EXPECT_EQ(set.found_in_url, f.found_in_url) << label << " found_in_url";
}

TEST(RedactCredentials, UserPasswordPairs) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
    std::vector<std::string> added;
    bool may_decide;
  } cases[] = {
      {"alice:s3cret", "alice:[redacted]", {"s3cret"}, false},
      {"alice:pa:ss", "alice:[redacted]", {"pa:ss"}, false},
      {"alice:p w;x", "alice:[redacted]", {"p w;x"}, true},
      {"alice:abc", "alice:[redacted]", {}, false},  // hidden here, too short to remember
      {"a:hunter2hunter2", "a:[redacted]", {"hunter2hunter2"}, false},  // a one-letter user name
      {"8080:80", std::nullopt, {}, false},          // a port mapping
      {"12:30", std::nullopt, {}, false},
      {"alice:${PASSWORD}", std::nullopt, {}, false},
      {"alice:", std::nullopt, {}, false},
      {"C:\\tools", std::nullopt, {}, false},
      {"C:\\x", std::nullopt, {}, false},
      {"C:/x", std::nullopt, {}, false},
      {"https://host", std::nullopt, {}, false},
      {"nocolon", std::nullopt, {}, false},
  };
  for (const auto& c : cases) {
    SecretSet set;
    EXPECT_EQ(redact_credentials(c.in, set), c.out) << c.in;
    EXPECT_EQ(set.values(), c.added) << c.in;
    expect_flags(set, {c.may_decide, false, false}, c.in);
  }
}

TEST(RedactPairs, SecretNamedValuesOnly) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
    std::vector<std::string> added;
  } cases[] = {
      {"host=db;password=hunter2;port=5", "host=db;password=[redacted];port=5", {"hunter2"}},
      {"a=1&token=abc123,x=2", "a=1&token=[redacted],x=2", {"abc123"}},
      {"pwd=x=y", "pwd=[redacted]", {}},
      {"password=", std::nullopt, {}},
      {"password=${PW}", std::nullopt, {}},
      {"name=value;port=5", std::nullopt, {}},
      {"password", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SecretSet set;
    EXPECT_EQ(redact_pairs(c.in, set), c.out) << c.in;
    EXPECT_EQ(set.values(), c.added) << c.in;
    expect_flags(set, {}, c.in);
  }
}

TEST(RedactUrls, UserInfoPathsAndQueries) {
  struct Case {
    const char* in;
    const char* out;
    std::vector<std::string> added;
    Flags flags;
  } cases[] = {
      {"https://user:pass@example.com/path?q=12", "https://example.com/path?[redacted]",
       {"user:pass", "pass", "q=12"}, {false, false, true}},
      {"https://example.com:8443/api", "https://example.com:8443/api", {}, {}},
      {"https://api.example.com/v1?token=${TOKEN}", "https://api.example.com/v1?token=${TOKEN}", {}, {}},
      {"https://x.com/?a=${A}&b=${B}#${C}", "https://x.com/?a=${A}&b=${B}#${C}", {}, {}},
      {"https://${USER}:${PASS}@host/", "https://${USER}:${PASS}@host/", {}, {}},
      // A password containing "/": everything after "://" goes.
      {"https://user:pa/ss@host/x", "https://[redacted]", {"user:pa/ss@host/x"}, {false, false, true}},
      {"https://host:8080/x@y", "https://host:8080/x@y", {}, {}},
      {"https://medium.com/@someone", "https://medium.com/@someone", {}, {}},
      {"http://[::1]:x/a@b", "http://[::1]:x/a@b", {}, {}},
      // Random path segments.
      {"https://cdn.example.com/f/123e4567-e89b-12d3-a456-426614174000/a.txt",
       "https://cdn.example.com/f/[redacted]/a.txt", {"123e4567-e89b-12d3-a456-426614174000"}, {false, false, true}},
      {"https://h/hooks/T0001/B0002/a1b2c3d4e5f6g7h8i9j0", "https://h/hooks/T0001/B0002/[redacted]",
       {"a1b2c3d4e5f6g7h8i9j0"}, {false, false, true}},
      // Queries.
      {"https://x.com/?a=1&b=2", "https://x.com/?[redacted]", {"a=1&b=2"}, {false, true, false}},
      {"https://x.com/?key=abcd1234", "https://x.com/?[redacted]", {"key=abcd1234", "abcd1234"}, {false, false, true}},
      {"https://x.com/?v=a1b2c3d4e5f6g7h8", "https://x.com/?[redacted]", {"v=a1b2c3d4e5f6g7h8", "a1b2c3d4e5f6g7h8"},
       {false, false, true}},
      {"https://x.com/?flag", "https://x.com/?[redacted]", {"flag"}, {}},
      {"https://x.com/?a=1|b", "https://x.com/?[redacted]", {"a=1|b"}, {true, false, false}},
      {"https://x.com/?token=${T}&page=2", "https://x.com/?[redacted]", {"token=${T}&page=2"}, {false, true, false}},
      {"https://x.com/?[redacted]", "https://x.com/?[redacted]", {}, {}},
      // User information without a password.
      {"https://git@github.com/x", "https://github.com/x", {}, {}},
      {"https://abcd1234@host", "https://host", {"abcd1234"}, {false, false, true}},
      {"https://u;x@host", "https://host", {}, {true, false, false}},
      // A user name that is itself a token.
      {"https://ghp_16C7e42F292c6912E7710c838347Ae178B4a:x-oauth-basic@github.com",
       "https://github.com",
       {"ghp_16C7e42F292c6912E7710c838347Ae178B4a:x-oauth-basic", "x-oauth-basic",
        "ghp_16C7e42F292c6912E7710c838347Ae178B4a"},
       {false, false, true}},
      {"https://ghp_16C7e42F292c6912E7710c838347Ae178B4a:${P}@github.com", "https://github.com",
       {"ghp_16C7e42F292c6912E7710c838347Ae178B4a:${P}", "ghp_16C7e42F292c6912E7710c838347Ae178B4a"},
       {false, false, true}},
      // Several URLs, each ending at whitespace or quotes.
      {"see https://u:pw12@h and 'http://x/?a=12' ok", "see https://h and 'http://x/?[redacted]' ok",
       {"u:pw12", "pw12", "a=12"}, {false, false, true}},
      {"no url here", "no url here", {}, {}},
  };
  for (const auto& c : cases) {
    SecretSet set;
    EXPECT_EQ(redact_urls(c.in, set), c.out) << c.in;
    EXPECT_EQ(set.values(), c.added) << c.in;
    expect_flags(set, c.flags, c.in);
  }
}

TEST(RedactTokens, CommandLines) {
  using Tokens = std::vector<std::string>;
  struct Case {
    Tokens in;
    Tokens out;
    std::vector<std::string> added;
    Flags flags;
  } cases[] = {
      {{"--api-key", "abcd1234"}, {"--api-key", "[redacted]"}, {"abcd1234"}, {}},
      {{"--token=abc123xyz"}, {"--token=[redacted]"}, {"abc123xyz"}, {}},
      {{"--token=", "abc123xyz"}, {"--token=", "[redacted]"}, {"abc123xyz"}, {}},
      {{"--token=abc"}, {"--token=[redacted]"}, {}, {}},  // hidden, but too short to remember
      // A header value is hidden whole; the header name and a leading scheme word stay in sight.
      {{"-H", "Authorization: Bearer abc123xyz"}, {"-H", "Authorization: Bearer [redacted]"},
       {"Bearer abc123xyz", "abc123xyz"}, {}},
      {{"--header", "Authorization: Bearer abc123xyz"}, {"--header", "Authorization: Bearer [redacted]"},
       {"Bearer abc123xyz", "abc123xyz"}, {}},
      {{"-H", "Proxy-Authorization: basic dXNlcjpwYXNz"}, {"-H", "Proxy-Authorization: basic [redacted]"},
       {"basic dXNlcjpwYXNz", "dXNlcjpwYXNz"}, {}},
      {{"-H", "Cookie: _ga=GA1.2.3; sessionid=s3cr3tSessionValue"}, {"-H", "Cookie: [redacted]"},
       {"_ga=GA1.2.3; sessionid=s3cr3tSessionValue"}, {true, false, false}},
      {{"-H", "X-Auth: user s3cr3tvalue"}, {"-H", "X-Auth: [redacted]"}, {"user s3cr3tvalue"}, {true, false, false}},
      {{"-H", "Authorization: Digest username=\"a\", response=\"6629fae49393a05397450978507c4ef1\""},
       {"-H", "Authorization: Digest [redacted]"},
       {"Digest username=\"a\", response=\"6629fae49393a05397450978507c4ef1\"",
        "username=\"a\", response=\"6629fae49393a05397450978507c4ef1\""},
       {true, false, false}},
      {{"-H",
        "Authorization: AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
        "SignedHeaders=host;range;x-amz-date, "
        "Signature=fe5f80f77d5fa3beca038a248ff027d0445342fe2855ddc963176630326f1024"},
       {"-H", "Authorization: AWS4-HMAC-SHA256 [redacted]"},
       {"AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
        "SignedHeaders=host;range;x-amz-date, "
        "Signature=fe5f80f77d5fa3beca038a248ff027d0445342fe2855ddc963176630326f1024",
        "Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, SignedHeaders=host;range;x-amz-date, "
        "Signature=fe5f80f77d5fa3beca038a248ff027d0445342fe2855ddc963176630326f1024"},
       {true, false, false}},
      {{"-H", "X-Key:${PREFIX}abc123"}, {"-H", "X-Key:[redacted]"}, {"${PREFIX}abc123"}, {}},
      {{"-H", "Authorization: Bearer"}, {"-H", "Authorization: Bearer"}, {}, {}},  // no credential, no secret
      // Not a header line: the whole value goes.
      {{"--api-key", "Bearer abc123xyz"}, {"--api-key", "[redacted]"}, {"Bearer abc123xyz", "abc123xyz"},
       {true, false, false}},
      {{"-H", "Authorization:", "Bearer", "tok123456"}, {"-H", "Authorization:", "Bearer", "[redacted]"},
       {"tok123456"}, {}},
      {{"-H", "X-Custom-Header:", "value1234"}, {"-H", "X-Custom-Header:", "[redacted]"}, {"value1234"}, {}},
      {{"-H", "X-Custom: foo bar"}, {"-H", "X-Custom: [redacted]"}, {"foo bar"}, {true, false, false}},
      {{"-H", "Authorization: Bearer ${TOKEN}"}, {"-H", "Authorization: Bearer ${TOKEN}"}, {}, {}},
      {{"Authorization:", "Bearer", "abc123xyz"}, {"Authorization:", "Bearer", "[redacted]"}, {"abc123xyz"}, {}},
      {{"Bearer", "abc123xyz"}, {"Bearer", "[redacted]"}, {"abc123xyz"}, {}},
      {{"bearer", "token", "abc123xyz"}, {"bearer", "token", "[redacted]"}, {"abc123xyz"}, {}},
      {{"-u", "alice:s3cret"}, {"-u", "alice:[redacted]"}, {"s3cret"}, {}},
      {{"--proxy-user", "alice:s3cret"}, {"--proxy-user", "alice:[redacted]"}, {"s3cret"}, {}},
      {{"--user=alice:pw1234"}, {"--user=alice:[redacted]"}, {"pw1234"}, {}},
      // One-letter user names, on every road to the credentials.
      {{"-u", "a:hunter2hunter2"}, {"-u", "a:[redacted]"}, {"hunter2hunter2"}, {}},
      {{"--user", "a:hunter2hunter2"}, {"--user", "a:[redacted]"}, {"hunter2hunter2"}, {}},
      {{"--proxy-user", "a:hunter2hunter2"}, {"--proxy-user", "a:[redacted]"}, {"hunter2hunter2"}, {}},
      {{"--user=a:hunter2hunter2"}, {"--user=a:[redacted]"}, {"hunter2hunter2"}, {}},
      {{"--proxy-user=a:hunter2hunter2"}, {"--proxy-user=a:[redacted]"}, {"hunter2hunter2"}, {}},
      {{"-u", "C:\\x"}, {"-u", "C:\\x"}, {}, {}},
      {{"-u", "C:/x"}, {"-u", "C:/x"}, {}, {}},
      {{"-u", "8080:80"}, {"-u", "8080:80"}, {}, {}},
      {{"-p", "8080:80"}, {"-p", "8080:80"}, {}, {}},
      {{"--token=${TOKEN}"}, {"--token=${TOKEN}"}, {}, {}},
      {{"--api-key", "${API_KEY}"}, {"--api-key", "${API_KEY}"}, {}, {}},
      // A reference is one piece: its ":-" divides no name from a value.
      {{"${API_KEY:-none}"}, {"${API_KEY:-none}"}, {}, {}},
      {{"${env:API_KEY}"}, {"${env:API_KEY}"}, {}, {}},
      {{"${TOKEN:-}"}, {"${TOKEN:-}"}, {}, {}},
      {{"--token=${API_KEY:-}"}, {"--token=${API_KEY:-}"}, {}, {}},
      {{"${API_HOST:-h}:${PORT}"}, {"${API_HOST:-h}:${PORT}"}, {}, {}},
      {{"-u", "${USER:-me}:${PASSWORD}"}, {"-u", "${USER:-me}:${PASSWORD}"}, {}, {}},
      {{"-u", "${USER:-me}:pw1234"}, {"-u", "${USER:-me}:[redacted]"}, {"pw1234"}, {}},
      // As the value of a secret option, only a reference's default is file text that may be secret.
      {{"--api-key", "${API_KEY:-none}"}, {"--api-key", "${API_KEY:-[redacted]}"}, {"none"}, {}},
      {{"--token=${API_KEY:-dev-token-1}"}, {"--token=${API_KEY:-[redacted]}"}, {"dev-token-1"}, {}},
      {{"--token=${API_KEY:-a b c}"}, {"--token=${API_KEY:-[redacted]}"}, {"a b c"}, {true, false, false}},
      {{"--token=${API_KEY:-x}y"}, {"--token=[redacted]"}, {"${API_KEY:-x}y"}, {true, false, false}},
      // After the reference the usual rules hold; a name that is not an identifier is no reference.
      {{"${A}password=pw1234"}, {"${A}password=[redacted]"}, {"pw1234"}, {}},
      {{"${API-KEY:-xyz123}"}, {"${API-KEY:[redacted]"}, {"-xyz123}"}, {true, false, false}},
      {{"--api-key", "--verbose"}, {"--api-key", "--verbose"}, {}, {}},
      {{"--api-key", "-v", "x1"}, {"--api-key", "-v", "x1"}, {}, {}},
      {{"sk-abcdefghijklmnopqrstu"}, {"[redacted]"}, {"sk-abcdefghijklmnopqrstu"}, {}},
      {{"Basic dXNlcjpwYXNz"}, {"[redacted]"}, {"Basic dXNlcjpwYXNz", "dXNlcjpwYXNz"}, {true, false, false}},
      {{"--password=a b;c"}, {"--password=[redacted]"}, {"a b;c"}, {true, false, false}},
      {{"--password=Bearer xyz1"}, {"--password=[redacted]"}, {"Bearer xyz1", "xyz1"}, {true, false, false}},
      {{"--config=//server/share"}, {"--config=//server/share"}, {}, {}},
      {{"https://u:pw@h/x"}, {"https://h/x"}, {"u:pw"}, {false, false, true}},
      {{"--url=https://x/?a=12"}, {"--url=https://x/?[redacted]"}, {"a=12"}, {}},
      {{"DB=host=x;password=pw1234"}, {"DB=host=x;password=[redacted]"}, {"pw1234"}, {}},
      {{"run --token=abc123xyz && ls"}, {"run --token=[redacted] && ls"}, {"abc123xyz"}, {true, false, false}},
      {{"run --token=abc123xyz"}, {"run --token=[redacted]"}, {"abc123xyz"}, {}},
      {{"node", "server.js", "--port", "3000"}, {"node", "server.js", "--port", "3000"}, {}, {}},
      {{"echo hello world"}, {"echo hello world"}, {}, {}},
      {{"C:\\tools\\x.exe", "/c:\\x"}, {"C:\\tools\\x.exe", "/c:\\x"}, {}, {}},
      {{"--api-key"}, {"--api-key"}, {}, {}},
  };
  for (const auto& c : cases) {
    SecretSet set;
    std::string label = c.in.empty() ? "" : c.in[0] + (c.in.size() > 1 ? " " + c.in[1] : "");
    EXPECT_EQ(redact_tokens(c.in, set), c.out) << label;
    EXPECT_EQ(set.values(), c.added) << label;
    expect_flags(set, c.flags, label);
  }
}

TEST(RedactText, UrlSecretsAndKnownValues) {
  SecretSet known;
  known.insert("hunter22");
  EXPECT_EQ(redact_text(known, "https://u:p@h?x=1 and hunter22!"), "https://h?[redacted] and [redacted]!");
  EXPECT_EQ(redact_text(SecretSet(), "plain"), "plain");
}

TEST(HideKnownSecrets, EarliestThenLongest) {
  struct Case {
    std::vector<std::string> values;
    const char* in;
    const char* out;
  } cases[] = {
      {{"abcd", "abcdef"}, "xxabcdefyy", "xx[redacted]yy"},
      {{"abcdef", "abcd"}, "xxabcdyy abcdef", "xx[redacted]yy [redacted]"},
      {{"abcd", "cdef"}, "abcdef", "[redacted]ef"},
      {{"cdef", "abcd"}, "abcdef", "[redacted]ef"},
      {{"bcdefg", "abcd"}, "abcdefg", "[redacted]efg"},
      {{"aaaa"}, "aaaaaaaaa", "[redacted][redacted]a"},
      {{"secret1"}, "no secret here", "no secret here"},
      {{"caf\xc3\xa9!"}, "un caf\xc3\xa9! svp", "un [redacted] svp"},
      {{}, "anything", "anything"},
      {{"abcd"}, "", ""},
  };
  for (const auto& c : cases) {
    SecretSet set;
    for (const auto& v : c.values) set.insert(v);
    EXPECT_EQ(hide_known_secrets(set, c.in), c.out) << c.in;
  }
}

TEST(HideKnownSecrets, StopOffset) {
  SecretSet set;
  set.insert("secret1");
  const std::string text = "a secret1 b secret1";
  struct Case {
    size_t stop;
    const char* out;
    size_t final_offset;
  } cases[] = {
      {0, "", 0},
      {2, "a ", 2},
      {5, "a [redacted]", 9},  // the occurrence began before stop and ends after it
      {10, "a [redacted] ", 10},
      {12, "a [redacted] b ", 12},
      {13, "a [redacted] b [redacted]", 19},
      {100, "a [redacted] b [redacted]", 19},
  };
  for (const auto& c : cases) {
    auto r = hide_known_secrets(set, text, c.stop);
    EXPECT_EQ(r.text, c.out) << c.stop;
    EXPECT_EQ(r.final_offset, c.final_offset) << c.stop;
  }
}

TEST(SecretSet, CopiesAreIndependent) {
  SecretSet a;
  a.insert("first1");
  EXPECT_EQ(hide_known_secrets(a, "first1 second2"), "[redacted] second2");
  SecretSet b = a;
  b.insert("second2");
  b.may_decide = true;
  EXPECT_EQ(hide_known_secrets(b, "first1 second2"), "[redacted] [redacted]");
  EXPECT_EQ(hide_known_secrets(a, "first1 second2"), "[redacted] second2");
  EXPECT_FALSE(a.may_decide);
  a = b;
  EXPECT_EQ(a.values().size(), 2u);
  EXPECT_TRUE(a.may_decide);
}

}  // namespace
}  // namespace aruv
