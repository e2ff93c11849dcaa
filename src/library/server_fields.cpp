/*
 * Looks up each field on its own, by key and type, so one badly typed member costs only itself and
 * the rest of the entry still reads. Single texts go through text_of and maps through entries_of,
 * while lists are filtered element by element. Nothing is reported from here.
 */
#include "library/server_fields.h"

namespace aruv {
namespace {

std::optional<std::string> text_of(const Json& entry, const char* key) {
  if (const std::string* text = string_member(entry, key)) return *text;
  return std::nullopt;
}

// Keeps the name of a value that is not a text: {"A": "1", "B": 2} gives A with "1" and B with
// nullopt.
std::vector<NamedEntry> entries_of(const Json& entry, const char* key) {
  std::vector<NamedEntry> out;
  const Json& map = member_or_null(entry, key);
  if (!map.is_object()) return out;
  for (const auto& [name, value] : map.items())
    out.push_back({name, value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt});
  return out;
}

}  // namespace

ServerFields read_server_fields(const Json& entry) {
  ServerFields fields;
  if (!entry.is_object()) return fields;
  fields.command = text_of(entry, "command");
  // Arguments of another type are dropped and later ones move up: ["-p", 80, "x"] becomes "-p",
  // "x".
  if (const Json& args = member_or_null(entry, "args"); args.is_array())
    for (const auto& arg : args)
      if (arg.is_string()) fields.args.push_back(arg.get<std::string>());
  fields.env = entries_of(entry, "env");
  fields.cwd = text_of(entry, "cwd");
  if (const Json& vars = member_or_null(entry, "env_vars"); vars.is_array()) {
    for (const auto& element : vars) {
      if (element.is_string()) fields.env_vars.push_back(element.get<std::string>());
      else if (const std::string* name = string_member(element, "name")) fields.env_vars.push_back(*name);
    }
  }
  fields.url = text_of(entry, "url");
  fields.http_headers = entries_of(entry, "http_headers");
  fields.env_http_headers = entries_of(entry, "env_http_headers");
  fields.bearer_token_env_var = text_of(entry, "bearer_token_env_var");
  // The settings take the order of this list, not the entry's, and their types are not checked.
  for (const char* key : {"startup_timeout_sec", "startup_timeout_ms", "tool_timeout_sec", "enabled_tools", "disabled_tools"}) {
    const Json* value = member(entry, key);
    if (value && !value->is_null()) fields.settings.emplace_back(key, *value);
  }
  return fields;
}

}  // namespace aruv
