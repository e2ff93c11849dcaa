/*
 * Writes the native messaging manifest and reads one back. manifest_text builds the JSON for a
 * single extension, while parse_manifest checks the shape of a text and copies its fields into a
 * HostManifest. Reading checks types only: whether the path, the type or the origins hold the
 * right values is left to the caller.
 */
#include "setup/host_manifest.h"

#include <algorithm>
#include <set>

#include "util/json.h"

namespace aruv {

std::string extension_origin(std::string_view extension_id) {
  return "chrome-extension://" + std::string(extension_id) + "/";
}

std::string manifest_text(const std::string& host_name, const std::string& binary_path, const std::string& extension_id) {
  Json manifest = Json::object();
  manifest["name"] = host_name;
  manifest["description"] = "Aruv Browser native host";
  manifest["path"] = binary_path;
  manifest["type"] = "stdio";
  manifest["allowed_origins"] = Json::array({extension_origin(extension_id)});
  // The replace handler swaps bytes that are not valid UTF-8, in a path for example, for a
  // replacement character; the default handler would throw.
  return manifest.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

namespace {

std::vector<std::string> repeated_top_level_keys(std::string_view text) {
  std::set<std::string> seen;
  std::vector<std::string> repeated;
  // Depth 1 is a key of the outermost object, so a "name" inside a nested object does not count as
  // a repeat of the top-level one.
  Json::parser_callback_t note = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const std::string& key = parsed.get_ref<const std::string&>();
      // A key goes into the result on its second sighting and not again: "path" written three
      // times is listed once.
      if (!seen.insert(key).second && std::find(repeated.begin(), repeated.end(), key) == repeated.end()) {
        repeated.push_back(key);
      }
    }
    return true;
  };
  // Only called on text parse_json has accepted, so nothing throws; the value is not needed.
  Json ignored = Json::parse(text.begin(), text.end(), note, false);
  return repeated;
}

}  // namespace

Result<HostManifest> parse_manifest(std::string_view text) {
  auto parsed = parse_json(text, 10000);
  ARUV_TRY(parsed);
  const Json& json = *parsed;
  if (!json.is_object()) return make_error("not a JSON object");
  HostManifest manifest;
  // Repeats can be found only in the text, since the parsed object holds one value per key.
  manifest.repeated_keys = repeated_top_level_keys(text);
  struct Field {
    const char* key;
    std::string* out;
  };
  // Each entry pairs a key with the member it fills, and the first one missing or not text ends
  // the parse with its name.
  for (const Field& field : {Field{"name", &manifest.name}, Field{"path", &manifest.path}, Field{"type", &manifest.type}}) {
    const std::string* value = string_member(json, field.key);
    if (!value) return make_error(std::string("no \"") + field.key + "\" text");
    *field.out = *value;
  }
  // The description is optional and stays empty when it is absent or not text.
  if (const std::string* description = string_member(json, "description")) manifest.description = *description;
  const Json* origins = member(json, "allowed_origins");
  if (!origins || !origins->is_array()) return make_error("no \"allowed_origins\" list");
  for (const Json& origin : *origins) {
    if (!origin.is_string()) return make_error("\"allowed_origins\" holds something other than text");
    manifest.allowed_origins.push_back(origin.get<std::string>());
  }
  return manifest;
}

}  // namespace aruv
