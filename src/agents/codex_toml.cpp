#include "agents/codex_toml.h"

namespace aruv {

std::string toml_string(std::string_view text) {
  const std::string json = dump_json(Json(std::string(text)));
  // JSON's escapes are all TOML escapes; DEL is the one character JSON leaves raw and TOML refuses.
  // 0x7F is never part of a longer UTF-8 sequence, so each such byte is the character.
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    if (c == '\x7f') out += "\\u007f";
    else out += c;
  }
  return out;
}

std::string toml_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return toml_string(value.get_ref<const std::string&>());
    case Json::value_t::array: {
      std::string out = "[";
      for (const Json& item : value) {
        if (item.is_null()) continue;
        if (out.size() > 1) out += ',';
        out += toml_value(item);
      }
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      for (const auto& [key, item] : value.items()) {
        if (item.is_null()) continue;
        if (out.size() > 1) out += ',';
        out += toml_string(key) + "=" + toml_value(item);
      }
      return out + "}";
    }
    case Json::value_t::null:
      return "\"\"";
    default:
      // Booleans, integers and finite floats are written alike in both (a non-finite float is
      // null in our JSON, and null never gets here as a float).
      return dump_json(value);
  }
}

std::string toml_string_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (const std::string& text : texts) {
    if (out.size() > 1) out += ',';
    out += toml_string(text);
  }
  return out + "]";
}

}  // namespace aruv
