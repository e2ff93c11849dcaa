// A screenshot-sized browser reply (4 MiB of base64 in the shape extensions write, members not
// sorted) turned into the result text for the agent: the fast reply path against, as the
// baseline, the full parse and print it replaced. Also a small reply.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "bridge/browser_bridge.h"

namespace {

std::string reply_frame(size_t data_bytes) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(7);
  std::string data(data_bytes, 'A');
  for (char& c : data) c = alphabet[rng() % alphabet.size()];
  return R"({"id":42,"result":{"content":[{"type":"image","data":")" + data +
         R"(","mimeType":"image/png"},{"type":"text","text":"Screenshot of tab t1\nviewport 1280x800"}]}})";
}

const std::string& big() {
  static const std::string frame = reply_frame(4 << 20);
  return frame;
}
const std::string& small() {
  static const std::string frame = reply_frame(16);
  return frame;
}

void fast_path(benchmark::State& state, const std::string& frame) {
  for (auto _ : state) {
    auto reply = aruv::read_fast_reply(frame);
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}

void full_parse(benchmark::State& state, const std::string& frame) {
  for (auto _ : state) {
    auto reply = aruv::reply_from_message(aruv::parse_json(frame).value());
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}

void BM_BigReplyFast(benchmark::State& state) { fast_path(state, big()); }
void BM_BigReplyFullParse(benchmark::State& state) { full_parse(state, big()); }
void BM_SmallReplyFast(benchmark::State& state) { fast_path(state, small()); }
void BM_SmallReplyFullParse(benchmark::State& state) { full_parse(state, small()); }

BENCHMARK(BM_BigReplyFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigReplyFullParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallReplyFast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallReplyFullParse)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
