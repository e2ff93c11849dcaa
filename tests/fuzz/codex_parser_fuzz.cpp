// Feeds arbitrary lines to the Codex CLI event parser. The first line holds the turn's secrets,
// separated by tabs; every further line is one line of agent output. Besides crashes and
// sanitizer reports it fails when
// - an event is not one of the kinds the parser produces (Codex text is never streamed, so a
//   "delta" is a failure too),
// - a secret shows in any string of an event (keys included),
// - a string of an event is not valid UTF-8,
// - a text passes its limit,
// - the result of a command or file item comes without a "tool" event of its id before it.
// Secrets are valid UTF-8 of at least four bytes, as the collected ones are, and share no
// character with "[redacted]" or "…", so that a marker cut short by clipping cannot read as one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agents/clipping.h"
#include "agents/codex_event_parser.h"
#include "tests/support/secret_left.h"
#include "util/utf8.h"

namespace {

using namespace aruv;

[[noreturn]] void fail(const char* what, const Json& event) {
  std::fprintf(stderr, "codex_parser_fuzz: %s in %s\n", what, dump_json(event).substr(0, 2000).c_str());
  std::abort();
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool usable_secret(std::string_view value) {
  return value.size() >= 4 && is_valid_utf8(value) && value.find_first_of("[]redact") == std::string_view::npos &&
         value.find("\xE2\x80\xA6") == std::string_view::npos;
}

void check_strings(const Json& value, const std::vector<std::string>& secrets, const Json& event) {
  auto check = [&](const std::string& text) {
    if (!is_valid_utf8(text)) fail("invalid UTF-8", event);
    if (testing::secret_left(secrets, text)) fail("a secret left", event);
  };
  if (value.is_string()) {
    check(value.get_ref<const std::string&>());
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      check(key);
      check_strings(item, secrets, event);
    }
  } else if (value.is_array()) {
    for (const auto& item : value) check_strings(item, secrets, event);
  }
}

size_t length_of(const Json& event, const char* key) {
  const std::string* text = string_member(event, key);
  if (!text) fail("a text that is not a string", event);
  return text->size();
}

void check_event(const Json& event, const std::vector<std::string>& secrets) {
  constexpr size_t kEllipsis = 3;
  check_strings(event, secrets, event);
  const std::string* type = string_member(event, "type");
  if (!type) fail("no type", event);
  if (*type == "delta" || *type == "text") {
    if (length_of(event, "text") > kAssistantTextLimit + kEllipsis) fail("assistant text too long", event);
  } else if (*type == "notice") {
    if (length_of(event, "text") > kMessageLimit + kEllipsis) fail("notice too long", event);
  } else if (*type == "error") {
    if (length_of(event, "message") > kMessageLimit + kEllipsis) fail("error too long", event);
  } else if (*type == "tool_result") {
    if (length_of(event, "text") > kToolResultLimit + kEllipsis) fail("tool result too long", event);
  } else if (*type == "tool") {
    // An MCP tool's name is whatever Codex reported (not always a text); it is never left out.
    const Json* reported = member(event, "name");
    const Json* input = member(event, "input");
    if (!reported || !input) fail("tool without name or input", event);
    static const std::string kNoName;
    const std::string& name = reported->is_string() ? reported->get_ref<const std::string&>() : kNoName;
    if (name == "command_execution") {
      if (length_of(*input, "command") > kToolInputLimit) fail("command too long", event);
    } else if (name == "file_change") {
      for (const auto& change : input->at("changes"))
        if (length_of(change, "path") > kToolInputLimit) fail("path too long", event);
    } else if (input->is_object()) {
      for (const auto& [key, item] : input->items())
        if (item.is_string() && item.get_ref<const std::string&>().size() > kToolInputLimit + kEllipsis)
          fail("tool input too long", event);
    }
  } else if (*type != "session" && *type != "done") {
    fail("an unknown event", event);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto lines = split(std::string_view(reinterpret_cast<const char*>(data), size), '\n');
  SecretSet set;
  for (auto value : split(lines[0], '\t'))
    if (usable_secret(value)) set.insert(std::string(value));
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
