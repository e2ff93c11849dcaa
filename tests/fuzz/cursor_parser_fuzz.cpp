// Feeds arbitrary lines to the Cursor CLI output parser (input layout and the checks every
// parser meets: agent_event_checks.h). It also fails when a tool call is shown twice before it
// completes, when the partial-message count goes negative, or when text is held back with no
// partial message open.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agents/cursor_stream_parser.h"
#include "tests/fuzz/agent_event_checks.h"

namespace {

using namespace aruv;

using fuzz::fail;

void check_event(const Json& event, const std::vector<std::string>& secrets) {
  fuzz::check_event(event, secrets, {.result_has_ok = true});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto lines = fuzz::split(std::string_view(reinterpret_cast<const char*>(data), size), '\n');
  const SecretSet set = fuzz::secrets_from(lines[0]);
  const std::vector<std::string> secrets = set.values();

  TurnParseState state(set, false);
  std::set<std::string> open;
  for (size_t i = 1; i < lines.size(); ++i) {
    auto events = parse_cursor_line(lines[i], state);
    for (const auto& event : events) check_event(event, secrets);
    // A tool is shown at most once while its call is open (redacted ids may collide, and so
    // may ids cut to their first 256 bytes, so those are left out).
    for (const auto& event : events) {
      const std::string* type = string_member(event, "type");
      const std::string* id = string_member(event, "id");
      if (!type || !id || id->find("[redacted]") != std::string::npos || id->size() > aruv::kCopiedTextLimit) continue;
      if (*type == "tool" && !open.insert(*id).second) fail("a tool announced twice", event);
      if (*type == "tool_result") open.erase(*id);
    }
    if (state.partial_count < 0) fail("a negative partial count", Json(state.partial_count));
    if (state.partial_count == 0 && !state.pending.empty()) fail("text held back outside a message", Json(state.pending));
  }
  if (auto last = state.finish()) check_event(*last, secrets);
  return 0;
}
