// Fuzzes the redactors. Besides crashes and sanitizer reports, it fails when
// - hide_known_secrets differs from a brute-force earliest-then-longest replacement,
// - a known secret is left in the clear in its output or in redact_text's output,
// - streaming the text in random pieces gives anything but the whole-text result, or holds back
//   as much as the longest secret.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "secrets/known_secrets.h"
#include "secrets/redactors.h"
#include "secrets/secret_rules.h"
#include "secrets/secret_value.h"
#include "secrets/secret_text.h"
#include "tests/support/hide_reference.h"
#include "tests/support/secret_left.h"

namespace {

using namespace aruv;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "redact_fuzz: %s\n", what);
  std::abort();
}

using aruv::testing::hide_reference;

void check_no_secret_left(const std::vector<std::string>& values, const std::string& out, const char* what) {
  if (aruv::testing::secret_left(values, out)) fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);

  SecretSet known;
  size_t secret_count = in.ConsumeIntegralInRange<size_t>(0, 8);
  for (size_t i = 0; i < secret_count; ++i) {
    std::string v = in.ConsumeRandomLengthString(64);
    if (in.ConsumeBool()) {
      add_secret(known, v);
    } else if (!v.empty()) {
      known.insert(v);
    }
  }
  std::string text = in.ConsumeRandomLengthString(4096);
  const auto& values = known.values();

  // Known secrets in a whole text.
  std::string whole = hide_known_secrets(known, text);
  if (whole != hide_reference(values, text)) fail("hide_known_secrets differs from the reference");
  check_no_secret_left(values, whole, "a known secret left by hide_known_secrets");
  check_no_secret_left(values, redact_text(known, text), "a known secret left by redact_text");

  // The same text in pieces. Hold-back points are character starts, so the property needs secrets
  // that begin a character (as every valid UTF-8 text does).
  bool char_starts = true;
  size_t longest = 0;
  for (const auto& v : values) {
    char_starts = char_starts && is_char_boundary(v, 0);
    longest = std::max(longest, v.size());
  }
  if (char_starts) {
    std::string streamed, pending;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t n = in.remaining_bytes() ? in.ConsumeIntegralInRange<size_t>(0, 64) : text.size() - pos;
      n = std::min(n, text.size() - pos);
      streamed += redact_stream(known, pending, std::string_view(text).substr(pos, n));
      if (!values.empty() && pending.size() >= longest) fail("redact_stream held back too much");
      pos += n;
    }
    streamed += hide_known_secrets(known, pending);
    if (streamed != whole) fail("redact_stream differs from the whole-text result");
  }

  // The heuristic redactors must hold up on anything; what they collect is then hidden too.
  SecretSet found;
  std::vector<std::string> tokens;
  for (auto word : split_words(text)) tokens.emplace_back(word);
  if (tokens.size() > 1 && in.ConsumeBool()) tokens.push_back(text);
  auto out_tokens = redact_tokens(tokens, found);
  if (out_tokens.size() != tokens.size()) fail("redact_tokens changed the number of tokens");
  for (const auto& t : out_tokens)
    check_no_secret_left(found.values(), hide_known_secrets(found, t), "a collected secret left");

  SecretSet scratch;
  (void)redact_urls(text, scratch);
  (void)redact_pairs(text, scratch);
  (void)redact_credentials(text, scratch);
  (void)looks_like_secret_value(text);
  (void)is_secret_name(text);
  (void)bare_credential(text);
  (void)is_plain_token(text);
  return 0;
}
