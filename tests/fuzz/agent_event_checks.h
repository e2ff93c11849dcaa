#pragma once
// What every agent output parser must hold to, checked on each event the fuzzers see: a kind the
// chat knows, no secret in any string (keys included), valid UTF-8, and every text within its
// limit. The fuzzers add the checks of their own parser.
//
// Input layout shared by the parser fuzzers: the first line holds the turn's secrets separated by
// tabs; every further line is one line of agent output. Secrets are valid UTF-8 of at least four
// bytes, as the collected ones are, and share no character with "[redacted]" or "…", so that a
// marker cut short by clipping cannot read as one.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "agents/clipping.h"
#include "secrets/secret_set.h"
#include "tests/support/secret_left.h"
#include "util/json.h"
#include "util/utf8.h"

namespace aruv::fuzz {

[[noreturn]] inline void fail(const char* what, const Json& event) {
  std::fprintf(stderr, "check failed: %s in %s\n", what, dump_json(event).substr(0, 2000).c_str());
  std::abort();
}

inline std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// The turn's secrets from the first line of the input.
inline SecretSet secrets_from(std::string_view first_line) {
  SecretSet set;
  for (auto value : split(first_line, '\t')) {
    bool usable = value.size() >= 4 && is_valid_utf8(value) && value.find_first_of("[]redact") == std::string_view::npos &&
                  value.find("\xE2\x80\xA6") == std::string_view::npos;
    if (usable) set.insert(std::string(value));
  }
  return set;
}

inline void check_strings(const Json& value, const std::vector<std::string>& secrets, const Json& event) {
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

inline size_t length_of(const Json& event, const char* key) {
  const std::string* text = string_member(event, key);
  if (!text) fail("a text that is not a string", event);
  return text->size();
}

struct EventRules {
  bool notices = false;           // the parser may send "notice" events
  bool result_has_ok = false;     // every "tool_result" says whether it succeeded
  bool any_tool_name = false;     // an MCP tool's name is passed on as the agent reported it
};

inline void check_event(const Json& event, const std::vector<std::string>& secrets, EventRules rules) {
  constexpr size_t kEllipsis = 3;
  check_strings(event, secrets, event);
  const std::string* type = string_member(event, "type");
  if (!type) fail("no type", event);
  // Values copied from the output are clipped like texts.
  auto copied_size = [&](const char* key) {
    const std::string* text = string_member(event, key);
    return text ? text->size() : 0;
  };
  for (const char* copied : {"id", "session", "model"})
    if (copied_size(copied) > kCopiedTextLimit + kEllipsis) fail("copied value too long", event);
  if (rules.any_tool_name && *type == "tool" && copied_size("name") > kCopiedTextLimit + kEllipsis)
    fail("copied tool name too long", event);
  if (*type == "delta" || *type == "text") {
    if (length_of(event, "text") > kAssistantTextLimit + kEllipsis) fail("assistant text too long", event);
  } else if (*type == "notice" && rules.notices) {
    if (length_of(event, "text") > kMessageLimit + kEllipsis) fail("notice too long", event);
  } else if (*type == "error") {
    if (length_of(event, "message") > kMessageLimit + kEllipsis) fail("error too long", event);
  } else if (*type == "tool_result") {
    if (length_of(event, "text") > kToolResultLimit + kEllipsis) fail("tool result too long", event);
    if (rules.result_has_ok && !(member(event, "ok") && member(event, "ok")->is_boolean()))
      fail("tool result without ok", event);
  } else if (*type == "tool") {
    const Json* reported = member(event, "name");
    const Json* input = member(event, "input");
    if (!reported || !input || (!rules.any_tool_name && !reported->is_string())) fail("tool without name or input", event);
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

}  // namespace aruv::fuzz
