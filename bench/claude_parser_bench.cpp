// Claude Code's stream-json through the output parser with 100 known secrets: 20 MB shaped like
// recorded output (tests/fixtures/claude), mostly text deltas, beside a plain split of the same
// bytes into lines as the baseline.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "agents/claude_stream_parser.h"
#include "random_secrets.h"
#include "rate_reporter.h"

namespace {

constexpr size_t kCorpusBytes = 20'000'000;
constexpr size_t kSecrets = 100;

// text holds whole lines, each ended by a newline, and lines counts them as they are written, so
// main can compare the parser's events with what was generated.
struct Corpus {
  aruv::SecretSet secrets;
  std::string text;
  size_t lines = 0;
};

// Built on the first call and shared from then on. main calls it before the benchmarks run, so the
// generation stays out of the timing. The fixed seed makes repeated runs measure the same bytes.
const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    std::mt19937 rng(7);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    std::vector<std::string> values = random_secrets(rng, kSecrets);
    for (const auto& v : values) out.secrets.insert(v);
    auto hex = [&](size_t n) {
      std::string s;
      for (size_t i = 0; i < n; ++i) s += "0123456789abcdef"[pick(16)];
      return s;
    };
    auto uuid = [&] { return hex(8) + "-" + hex(4) + "-" + hex(4) + "-" + hex(4) + "-" + hex(12); };
    const std::string session = uuid();
    // Opens the uuid string but does not close it: a stream event is its head, then tail, uuid()
    // and id. The head leaves the outer object open, and id closes both the string and that
    // object.
    const std::string tail = R"(,"session_id":")" + session + R"(","parent_tool_use_id":null,"uuid":")";
    // These go into JSON strings as they are, so each must already be escaped: "\\n" puts a
    // backslash and an n in the text. A raw newline or quote here would break the line it lands
    // in. The bytes above 0x7F are UTF-8 for an accented letter and a dash.
    const char* words[] = {"the", "function", "returns", "a", "value", "when", "called", "with", "config", "file",
                           "src/main.cpp", "npm", "install", "error:", "TypeError", "const", "=>", "{", "}", "\\n",
                           "\\\"quoted\\\"", "caf\xC3\xA9", "\xE2\x80\x94", "README.md", "test", "passed", "sk", "gh"};
    auto line = [&](std::string text) {
      out.text += text;
      out.text += '\n';
      ++out.lines;
    };

    size_t message = 0;
    // The size is tested between messages only, so the corpus always ends with a complete message
    // and runs slightly over kCorpusBytes.
    while (out.text.size() < kCorpusBytes) {
      std::string msg = "msg_" + hex(24);
      std::string id = R"(","api_message_id":")" + msg + R"("})";
      line(R"({"type":"stream_event","event":{"type":"message_start","message":{"id":")" + msg +
           R"(","type":"message","role":"assistant","model":"claude-sonnet-5","content":[],"stop_reason":null,)"
           R"("stop_sequence":null,"usage":{"input_tokens":1204,"output_tokens":1}}})" + tail + uuid() + id);
      line(R"({"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})" +
           tail + uuid() + id);
      std::string whole;
      size_t deltas = 20 + pick(60);
      for (size_t d = 0; d < deltas; ++d) {
        std::string piece;
        size_t n = 1 + pick(8);
        for (size_t w = 0; w < n; ++w) {
          // Out of 200 draws, 0 adds a whole secret and 1 only its first six characters, a
          // beginning that must not be mistaken for the full value; the other 198 add a plain
          // word.
          size_t r = pick(200);
          if (r == 0) piece += values[pick(values.size())];
          else if (r == 1) piece += values[pick(values.size())].substr(0, 6);
          else piece += words[pick(std::size(words))];
          piece += ' ';
        }
        // Collects the deltas, because the assistant line after them repeats the full text of the
        // message.
        whole += piece;
        line(R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
             piece + R"("}})" + tail + uuid() + id);
      }
      // Writes its own ending instead of tail and id: the session fields come in another order
      // here and there is no api_message_id.
      line(R"({"type":"assistant","message":{"id":")" + msg +
           R"(","type":"message","role":"assistant","model":"claude-sonnet-5","content":[{"type":"text","text":")" + whole +
           R"("}],"stop_reason":null},"parent_tool_use_id":null,"session_id":")" + session + R"(","uuid":")" + uuid() + "\"}");
      line(R"({"type":"stream_event","event":{"type":"content_block_stop","index":0})" + tail + uuid() + id);
      // Messages 4, 8, 12 and so on also carry a tool call and its result, joined by the same tool
      // id. The result ends with a whole secret, so secrets occur outside the text deltas too.
      if (++message % 4 == 0) {
        std::string tool = "toolu_" + hex(24);
        line(R"({"type":"assistant","message":{"id":")" + msg + R"(","content":[{"type":"tool_use","id":")" + tool +
             R"(","name":"mcp__aruv-browser__snapshot","input":{"tab":"t1","find":"Sign in"}}]},"session_id":")" + session + "\"}");
        line(R"({"type":"user","message":{"role":"user","content":[{"tool_use_id":")" + tool +
             R"(","type":"tool_result","content":[{"type":"text","text":"[e12] button \"Sign in\"\n[e13] link \"Help\" )" +
             values[pick(values.size())] + R"("}]}]},"session_id":")" + session + "\"}");
      }
      line(R"({"type":"stream_event","event":{"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"output_tokens":212}})" +
           tail + uuid() + id);
      line(R"({"type":"stream_event","event":{"type":"message_stop"})" + tail + uuid() + id);
    }
    return out;
  }();
  return c;
}

// Passes each line as a view into text, without its newline. A last line with no newline is still
// passed, and a final newline adds no empty line: "a\nb" gives "a" and "b", "a\n" gives only "a".
// Empty lines in between arrive as empty views.
template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = nl ? nl : end;
    fn(std::string_view(p, static_cast<size_t>(stop - p)));
    p = stop + 1;
  }
}

void BM_LineSplit(benchmark::State& state) {
  const auto& c = corpus();
  for (auto _ : state) {
    size_t lines = 0;
    for_each_line(c.text, [&](std::string_view line) {
      // Makes each line's address count as used, so the compiler cannot drop the split as dead
      // work.
      benchmark::DoNotOptimize(line.data());
      ++lines;
    });
    benchmark::DoNotOptimize(lines);
  }
  // This yields the bytes_per_second counter that RateReporter reads; a benchmark without it gets
  // no rate, and the closing comparison is not printed.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.text.size()));
}

void BM_ClaudeParser(benchmark::State& state) {
  const auto& c = corpus();
  for (auto _ : state) {
    // A new state for every pass, so no pass starts from what the one before left behind. Its
    // construction is part of the measured time.
    aruv::TurnParseState parse_state(c.secrets, false);
    size_t events = 0;
    for_each_line(c.text, [&](std::string_view line) { events += aruv::parse_claude_line(line, parse_state).size(); });
    // finish() can give one last event that no line returned, so it is counted separately.
    if (parse_state.finish()) ++events;
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.text.size()));
}

// RateReporter finds its two rates by these function names; renaming one means changing the string
// in main as well.
BENCHMARK(BM_LineSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClaudeParser)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Outside the timing: the corpus parses into the events it was built for, with secrets hidden.
  const auto& c = corpus();
  aruv::TurnParseState check(c.secrets, false);
  size_t deltas = 0, redacted = 0, other = 0;
  for_each_line(c.text, [&](std::string_view line) {
    for (const auto& event : aruv::parse_claude_line(line, check)) {
      // An event with no text member reads as an empty string and so never counts as redacted.
      std::string text = event.value("text", "");
      if (event.at("type") == "delta") ++deltas;
      else ++other;
      if (text.find("[redacted]") != std::string::npos) ++redacted;
    }
  });
  std::printf("corpus: %zu bytes in %zu lines, %zu secrets; %zu deltas, %zu other events, %zu texts with [redacted]\n",
              c.text.size(), c.lines, c.secrets.values().size(), deltas, other, redacted);
  // Stops before measuring if the parser does not do the expected work. The shortest message has
  // 20 delta lines among 26, or 28 with the tool pair, so one delta event for each delta line
  // clears the one-half limit easily.
  if (deltas * 2 < c.lines || redacted == 0) {
    std::fprintf(stderr, "the corpus does not parse into redacted deltas\n");
    return 1;
  }
  aruv::bench::RateReporter reporter("BM_LineSplit", "line split", "BM_ClaudeParser", "parse and redact", 50);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
