// Feeds arbitrary lines to the Claude Code output parser (input layout and the checks every
// parser meets: agent_event_checks.h). It also fails when a line gives other events, or leaves
// another state, than the same line spelt so that it must take the full parse (streamed events
// are read on a quicker path when spelt plainly).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/claude_stream_parser.h"
#include "tests/fuzz/agent_event_checks.h"

namespace {

using namespace aruv;

using fuzz::fail;

void check_event(const Json& event, const std::vector<std::string>& secrets) {
  fuzz::check_event(event, secrets, {.notices = true});
}

// The line with a member added that the parser ignores and the quick path never takes.
std::optional<std::string> slow_spelling(std::string_view line) {
  auto parsed = parse_json(line);
  if (!parsed.ok() || !parsed->is_object() || parsed->contains("fuzz_variant")) return std::nullopt;
  (*parsed)["fuzz_variant"] = 0.5;
  return dump_json(*parsed);
}

void check_same(const std::vector<AgentEvent>& a, const TurnParseState& sa, const std::vector<AgentEvent>& b,
                const TurnParseState& sb) {
  Json left(a), right(b);
  if (left != right) fail("the full parse gives other events", Json::array({left, right}));
  if (sa.pending != sb.pending || sa.streamed != sb.streamed || sa.compaction_seen != sb.compaction_seen)
    fail("the full parse leaves another state", Json::array({sa.pending, sb.pending}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto lines = fuzz::split(std::string_view(reinterpret_cast<const char*>(data), size), '\n');
  const SecretSet set = fuzz::secrets_from(lines[0]);
  const std::vector<std::string> secrets = set.values();

  TurnParseState state(set, size > 0 && (data[size - 1] & 1) != 0);  // a compaction turn or not
  for (size_t i = 1; i < lines.size(); ++i) {
    if (auto variant = slow_spelling(lines[i])) {
      TurnParseState other = state;
      auto events = parse_claude_line(lines[i], state);
      check_same(events, state, parse_claude_line(*variant, other), other);
      for (const auto& event : events) check_event(event, secrets);
    } else {
      for (const auto& event : parse_claude_line(lines[i], state)) check_event(event, secrets);
    }
  }
  if (auto last = state.finish()) check_event(*last, secrets);
  return 0;
}
