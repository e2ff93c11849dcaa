#include "endpoint/request_id.h"

namespace aruv {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Scans one value of a valid document starting at `i`; returns the offset after it.
size_t skip_value(std::string_view text, size_t i) {
  if (text[i] == '"') {
    for (++i; text[i] != '"'; ++i) {
      if (text[i] == '\\') ++i;
    }
    return i + 1;
  }
  if (text[i] == '{' || text[i] == '[') {
    int depth = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        i = skip_value(text, i) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return i;
  }
  // A number or a literal ends at a separator.
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && !is_space(text[i])) ++i;
  return i;
}

size_t skip_space(std::string_view text, size_t i) {
  while (i < text.size() && is_space(text[i])) ++i;
  return i;
}

// Bounds-checked scanning for text that need not be valid JSON. Each returns npos when the text
// ends first.
size_t skip_string_checked(std::string_view text, size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

size_t skip_value_checked(std::string_view text, size_t i) {
  if (i >= text.size()) return std::string_view::npos;
  if (text[i] == '"') return skip_string_checked(text, i);
  if (text[i] == '{' || text[i] == '[') {
    int depth = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        i = skip_string_checked(text, i);
        if (i == std::string_view::npos) return i;
        --i;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }
  const size_t start = i;
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && !is_space(text[i])) ++i;
  return i == text.size() || i == start ? std::string_view::npos : i;
}

// A JSON number as the grammar writes it, whatever its magnitude.
bool is_number_token(std::string_view t) {
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

}  // namespace

RequestId unparsed_request_id(std::string_view text) {
  RequestId id{Json(), "null"};
  size_t i = skip_space(text, 0);
  if (i >= text.size() || text[i] != '{') return id;
  i = skip_space(text, i + 1);
  while (i < text.size() && text[i] == '"') {
    const size_t key_end = skip_string_checked(text, i);
    if (key_end == std::string_view::npos) return id;
    const std::string_view raw_key = text.substr(i, key_end - i);
    i = skip_space(text, key_end);
    if (i >= text.size() || text[i] != ':') return id;
    i = skip_space(text, i + 1);
    const size_t value_end = skip_value_checked(text, i);
    if (value_end == std::string_view::npos) return id;
    const std::string_view value = text.substr(i, value_end - i);
    auto key = parse_json(raw_key);
    if (key && key->is_string() && key->get_ref<const std::string&>() == "id") {
      if (value.front() == '"') {
        if (auto parsed = parse_json(value); parsed && parsed->is_string()) id = RequestId{*parsed, std::string(value)};
      } else if (is_number_token(value)) {
        // A number no double holds keeps its text; its value stands in as a string.
        auto parsed = parse_json(value);
        id = RequestId{parsed ? *parsed : Json(std::string(value)), std::string(value)};
      }
    }
    i = skip_space(text, value_end);
    if (i < text.size() && text[i] == ',') i = skip_space(text, i + 1);
  }
  return id;
}

std::string_view raw_member_text(std::string_view text, std::string_view key) {
  std::string_view found;
  size_t i = skip_space(text, 0);
  if (i >= text.size() || text[i] != '{') return found;
  i = skip_space(text, i + 1);
  while (i < text.size() && text[i] == '"') {
    const size_t key_end = skip_value(text, i);
    const std::string_view raw_key = text.substr(i, key_end - i);
    i = skip_space(text, key_end) + 1;  // past ':'
    i = skip_space(text, i);
    const size_t value_end = skip_value(text, i);
    // Keys rarely hold escapes; when they do, the parser decides what they spell.
    bool same = raw_key.size() == key.size() + 2 && raw_key.substr(1, key.size()) == key;
    if (!same && raw_key.find('\\') != std::string_view::npos) {
      auto decoded = parse_json(raw_key);
      same = decoded && decoded->get_ref<const std::string&>() == key;
    }
    if (same) found = text.substr(i, value_end - i);
    i = skip_space(text, value_end);
    if (i < text.size() && text[i] == ',') i = skip_space(text, i + 1);
  }
  return found;
}

RequestId request_id(const Json& message, std::string_view line) {
  const Json* id = member(message, "id");
  if (!id) return RequestId{Json(), "null"};
  if (id->is_number()) return RequestId{*id, std::string(raw_member_text(line, "id"))};
  return RequestId{*id, dump_json(*id)};
}

std::string result_response_text(const RequestId& id, std::string_view result) {
  std::string text = R"({"id":)";
  text.reserve(text.size() + id.text.size() + result.size() + 32);
  text += id.text;
  text += R"(,"jsonrpc":"2.0","result":)";
  text += result;
  text += '}';
  return text;
}

std::string error_response_text(const RequestId& id, int code, const std::string& message) {
  return R"({"error":)" + dump_json(Json{{"code", code}, {"message", message}}) + R"(,"id":)" + id.text +
         R"(,"jsonrpc":"2.0"})";
}

std::string error_response_text(const RequestId& id, int code, const std::string& message, const Json& data) {
  return R"({"error":)" + dump_json(Json{{"code", code}, {"data", data}, {"message", message}}) + R"(,"id":)" + id.text +
         R"(,"jsonrpc":"2.0"})";
}

std::string message_text_with_id(Json message, const RequestId& id) {
  // "id" sorts before every other member of a request except upper-case and "_"-prefixed
  // ones, so splice it where the writer would have put it.
  message["id"] = nullptr;
  std::string text = dump_json(message);
  const std::string placeholder = R"("id":null)";
  // Members before "id" are keys that sort lower; the first top-level "id": is ours because
  // dump_json writes the top-level members in key order and nested text cannot start one.
  size_t at = 1;
  for (auto it = message.begin(); it != message.end() && it.key() < "id"; ++it) {
    at += dump_json(it.key()).size() + 1 + dump_json(it.value()).size() + 1;
  }
  text.replace(at, placeholder.size(), R"("id":)" + id.text);
  return text;
}

}  // namespace aruv
