// The Claude output parser alone over a file of stream-json, as the baseline that
// bench/chat_stream.mjs sets the host's processor time beside: the same bytes, split into lines
// and parsed into events, with no process, pipe or framing around them.
//   stream_parse_bench FILE [REPEATS]
// Prints {"bytes": N, "events": N, "seconds": S}: S is the median processor time of one pass.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "agents/claude_stream_parser.h"
#include "agents/turn_parse_state.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: stream_parse_bench FILE [REPEATS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::vector<double> seconds;
  size_t events = 0;
  for (int r = 0; r < repeats; ++r) {
    events = 0;
    const std::clock_t started = std::clock();
    aruv::TurnParseState state(aruv::SecretSet(), false);
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* stop = nl ? nl : end;
      events += aruv::parse_claude_line(std::string_view(p, static_cast<size_t>(stop - p)), state).size();
      p = stop + 1;
    }
    if (state.finish()) ++events;
    seconds.push_back(double(std::clock() - started) / CLOCKS_PER_SEC);
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("{\"bytes\": %zu, \"events\": %zu, \"seconds\": %.6f}\n", text.size(), events, seconds[seconds.size() / 2]);
  return events == 0 ? 1 : 0;
}
