// Streaming redaction of agent output: 1 MiB delivered in 4 KiB pieces against 100 known
// secrets of 20-60 bytes, beside a plain copy of the same pieces as the baseline.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "random_secrets.h"
#include "rate_reporter.h"
#include "secrets/known_secrets.h"

namespace {

constexpr size_t kTextBytes = 1 << 20;
constexpr size_t kPieceBytes = 4096;
constexpr size_t kSecrets = 100;

struct Corpus {
  aruv::SecretSet secrets;
  std::string text;
};

// Generated once, on the first call, which main makes before any timing. Seed 42 keeps the bytes
// the same from run to run.
const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    std::mt19937 rng(42);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    std::vector<std::string> values = random_secrets(rng, kSecrets);
    for (const auto& v : values) out.secrets.insert(v);

    // JSON-lines output of an agent: prose, code, paths, hashes, tool calls; now and then a
    // secret in full, or the first half of one.
    const char* words[] = {"the", "function", "returns", "a", "value", "when", "called", "with", "config",
                           "file", "src/main.cpp", "npm", "install", "error:", "TypeError", "const", "let",
                           "=>", "{", "}", "await", "fetch(url)", "README.md", "test", "passed", "skipped",
                           "git", "commit", "-m", "\"fix\"", "sk", "gh", "token", "api_key", "xox", "AI"};
    std::string line;
    while (out.text.size() < kTextBytes) {
      line = R"({"type":"assistant","message":{"content":[{"type":"text","text":")";
      size_t n = 8 + pick(40);
      for (size_t i = 0; i < n; ++i) {
        // Out of 100 draws, 0 adds a whole secret, 1 the first half of one, 2 to 5 a run of 40 hex
        // digits, and the other 94 a word. Secrets have 20 to 60 characters, so a half is 10 to 30
        // characters that must stay unhidden.
        size_t r = pick(100);
        if (r == 0) {
          line += values[pick(values.size())];
        } else if (r == 1) {
          const auto& v = values[pick(values.size())];
          line += v.substr(0, v.size() / 2);
        } else if (r < 6) {
          for (int k = 0; k < 40; ++k) line += "0123456789abcdef"[pick(16)];
        } else {
          line += words[pick(std::size(words))];
        }
        line += ' ';
      }
      line += "\"}]}}\n";
      out.text += line;
    }
    // Cuts the last line wherever it stands, so the text is exactly 1 MiB, or 256 full pieces of
    // 4096 bytes. A broken final line does no harm, as nothing here parses the JSON.
    out.text.resize(kTextBytes);
    return out;
  }();
  return c;
}

void BM_PlainCopy(benchmark::State& state) {
  const auto& c = corpus();
  std::string out;
  // clear() keeps the capacity in practice, so reserving once keeps buffer growth out of the
  // measured copy.
  out.reserve(kTextBytes + kPieceBytes);
  for (auto _ : state) {
    out.clear();
    for (size_t pos = 0; pos < c.text.size(); pos += kPieceBytes)
      out.append(std::string_view(c.text).substr(pos, kPieceBytes));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.text.size()));
}

// A secret can straddle two pieces, so pending is handed from one redact_stream call to the next.
// After the last piece no more text can complete a secret, and what is left in pending goes
// through hide_known_secrets and into out.
void BM_RedactStream(benchmark::State& state) {
  const auto& c = corpus();
  std::string out, pending;
  out.reserve(kTextBytes + kPieceBytes);
  for (auto _ : state) {
    out.clear();
    // Text left over from the previous pass would otherwise run into the first piece of this one.
    pending.clear();
    for (size_t pos = 0; pos < c.text.size(); pos += kPieceBytes)
      out += aruv::redact_stream(c.secrets, pending, std::string_view(c.text).substr(pos, kPieceBytes));
    out += aruv::hide_known_secrets(c.secrets, pending);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.text.size()));
}

BENCHMARK(BM_PlainCopy);
BENCHMARK(BM_RedactStream);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The secrets are checked once outside the timing: the text must really contain some.
  const auto& c = corpus();
  std::string redacted = aruv::hide_known_secrets(c.secrets, c.text);
  size_t markers = 0;
  // Moving on by one character is enough: the marker cannot overlap itself, so each one is counted
  // once.
  for (size_t at = redacted.find("[redacted]"); at != std::string::npos; at = redacted.find("[redacted]", at + 1))
    ++markers;
  std::printf("corpus: %zu bytes, %zu secrets, %zu occurrences hidden\n", c.text.size(), c.secrets.values().size(),
              markers);
  // The names must equal the registered functions, since the rates are looked up by them; 100 is
  // the target in MB/s.
  aruv::bench::RateReporter reporter("BM_PlainCopy", "plain copy", "BM_RedactStream", "streaming redact", 100);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
