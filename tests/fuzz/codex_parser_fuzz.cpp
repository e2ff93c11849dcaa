// Feeds arbitrary lines to the Codex CLI event parser (input layout and the checks every parser
// meets: agent_event_checks.h). It also fails on a streamed "delta" (Codex text never streams) and
// on the result of a command or file item that comes without a "tool" event of its id before it.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agents/codex_event_parser.h"
#include "tests/fuzz/agent_event_checks.h"

namespace {

using namespace aruv;

using fuzz::fail;

void check_event(const Json& event, const std::vector<std::string>& secrets) {
  fuzz::check_event(event, secrets, {.notices = true, .any_tool_name = true});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto lines = fuzz::split(std::string_view(reinterpret_cast<const char*>(data), size), '\n');
  const SecretSet set = fuzz::secrets_from(lines[0]);
  const std::vector<std::string> secrets = set.values();

  TurnParseState state(set, false);
  // Command and file tools shown and not yet completed, by event id (an MCP tool that happens to
  // carry one of those names counts too, which only makes the check looser).
  std::map<std::string, int> open;
  for (size_t i = 1; i < lines.size(); ++i) {
    for (const auto& event : parse_codex_line(lines[i], state)) {
      check_event(event, secrets);
      const std::string& type = event["type"].get_ref<const std::string&>();
      if (type == "delta") fail("a streamed delta", event);
      const std::string* name = string_member(event, "name");
      const bool local = name && (*name == "command_execution" || *name == "file_change");
      const std::string* id = string_member(event, "id");
      // With secrets, ids that differ only by a hidden value read the same; check the pairing without.
      if (!secrets.empty() || !id) continue;
      if (type == "tool" && local) ++open[*id];
      if (type == "tool_result" && event.contains("input") && open[*id]-- <= 0) fail("a result without its tool", event);
    }
  }
  if (state.finish()) fail("output left at the end", Json());
  return 0;
}
