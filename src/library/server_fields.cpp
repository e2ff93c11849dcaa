/*
 * Reads one server entry from JSON into ServerFields without reporting errors. A member of the
 * wrong type leaves its field empty, and for some members a flag records that it was present or
 * malformed, so that the review rules can refuse it with a reason. Codex settings go through a
 * side array so that their order does not depend on the entry.
 */
#include "library/server_fields.h"

#include <iterator>

namespace aruv {
namespace {

// Codex settings, in the order they go on the command line.
constexpr const char* kSettings[] = {"startup_timeout_sec", "startup_timeout_ms", "tool_timeout_sec", "enabled_tools",
                                     "disabled_tools"};
constexpr size_t kSettingCount = std::size(kSettings);

// Gives nothing both for a missing value and for one that is not a string; callers that must tell
// these apart set a flag as well.
std::optional<std::string> text_of(const Json* value) {
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

// The entries of an object member; `not_object` is set when the member holds something else.
std::vector<NamedEntry> entries_of(const Json* map, bool& not_object) {
  std::vector<NamedEntry> out;
  if (!map || map->is_null()) return out;
  if (!map->is_object()) {
    // The flag is only ever set, never cleared, so one malformed map is remembered when later maps
    // are fine.
    not_object = true;
    return out;
  }
  // A value that is not a string keeps its name but has no text, so the rules can refuse the map
  // instead of the entry vanishing.
  for (const auto& [name, value] : map->items())
    out.push_back({name, value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt});
  return out;
}

}  // namespace

ServerFields read_server_fields(const Json& entry) {
  ServerFields fields;
  if (!entry.is_object()) return fields;
  std::optional<Json> settings[kSettingCount];
  // One pass over the members: each is looked at once, whatever the entry holds.
  for (auto it = entry.begin(); it != entry.end(); ++it) {
    const std::string& key = it.key();
    const Json& value = it.value();
    if (key == "command") {
      fields.command = text_of(&value);
    } else if (key == "args") {
      fields.args_set = true;
      // ["-y", 5] leaves args holding "-y" and args_all_text false; an empty array leaves it true.
      fields.args_all_text = value.is_array();
      if (value.is_array()) {
        for (const auto& arg : value) {
          if (arg.is_string()) fields.args.push_back(arg.get<std::string>());
          else fields.args_all_text = false;
        }
      }
    } else if (key == "env") {
      fields.env = entries_of(&value, fields.map_not_object);
    } else if (key == "cwd") {
      fields.cwd = text_of(&value);
    } else if (key == "env_vars") {
      if (value.is_array()) {
        // An element may be "A" or an object such as {"name": "A"}; both store just the name, and
        // other elements are skipped.
        for (const auto& element : value) {
          if (element.is_string()) fields.env_vars.push_back(element.get<std::string>());
          else if (const std::string* name = string_member(element, "name")) fields.env_vars.push_back(*name);
        }
      }
    } else if (key == "url") {
      fields.url = text_of(&value);
    } else if (key == "headers") {
      fields.headers = entries_of(&value, fields.map_not_object);
    } else if (key == "http_headers") {
      fields.http_headers = entries_of(&value, fields.map_not_object);
    } else if (key == "env_http_headers") {
      fields.env_http_headers = entries_of(&value, fields.map_not_object);
    } else if (key == "bearer_token_env_var") {
      fields.bearer_token_env_var = text_of(&value);
    } else if (key == "type") {
      fields.type_set = true;
      fields.type = text_of(&value);
    } else if (key == "enabled") {
      if (value.is_boolean()) fields.enabled = value.get<bool>();
    } else if (key == "bearer_token") {
      fields.bearer_token_set = true;
      fields.bearer_token = text_of(&value);
    } else if (key == "envFile") {
      // Presence alone counts, even with a null value, as for headersHelper below.
      fields.env_file_set = true;
    } else if (key == "headersHelper") {
      fields.headers_helper_set = true;
    } else if (!value.is_null()) {
      // A setting that is null never gets here and so counts as absent. Other unknown keys match
      // nothing and are dropped.
      for (size_t i = 0; i < kSettingCount; ++i)
        if (key == kSettings[i]) settings[i] = value;
    }
  }
  // Emits the settings in table order: disabled_tools followed by tool_timeout_sec in the entry
  // comes out with tool_timeout_sec first.
  for (size_t i = 0; i < kSettingCount; ++i)
    if (settings[i]) fields.settings.emplace_back(kSettings[i], std::move(*settings[i]));
  return fields;
}

}  // namespace aruv
