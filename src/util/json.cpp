/*
 * Turns JSON text into Json values and back, and looks up members in values of unexpected shape.
 * Parsing has a fixed order: lone surrogates are mended, find_overflow() scans the text for the
 * depth and value limits, and only then does the library build the value, its exceptions becoming
 * errors. The lookup helpers build on member() and hand out pointers or references into the value
 * passed in, so that value must outlive them.
 */
#include "util/json.h"

#include <algorithm>

#include "util/json_surrogates.h"

namespace aruv {
namespace {

// The offset where the document outgrows the limits (a bracket opening level kMaxJsonDepth + 1,
// or the comma or bracket that starts value max_values + 1), or npos. Brackets and commas
// inside strings do not count; the document need not be valid (the parser judges the rest).
struct Overflow {
  size_t at = std::string_view::npos;
  bool depth = false;
};

// The count starts at 1 for the root, and each opening bracket or comma outside strings adds one:
// "[1,2]" gives 3, which is exact, while "[]" gives 2 for a single value.
Overflow find_overflow(std::string_view text, size_t max_values) {
  int depth = 0;
  size_t values = 1;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Stepping over the escaped character keeps \" from ending the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{' || c == ',') {
      // Depth is tested first, so a bracket that breaks both limits is reported as too deep.
      if (c != ',' && ++depth > kMaxJsonDepth) return {i, true};
      if (++values > max_values) return {i, false};
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return {};
}

// The library's text without its "[json.exception.parse_error.101] " tag; the position stays.
std::string library_message(const Json::exception& e) {
  std::string message = e.what();
  if (auto close = message.find("] "); message.rfind("[json.exception.", 0) == 0 && close != std::string::npos) {
    message.erase(0, close + 2);
  }
  return message;
}

}  // namespace

Result<Json> parse_json(std::string_view original, size_t max_values) {
  const std::optional<std::string> mended = mend_lone_surrogates(original);
  const std::string_view text = mended ? std::string_view(*mended) : original;
  if (Overflow overflow = find_overflow(text, max_values); overflow.at != std::string_view::npos) {
    const size_t at = overflow.at;
    const size_t line_start = text.rfind('\n', at) + 1;  // npos + 1 == 0
    const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
    return make_error("parse error at line " + std::to_string(line) + ", column " + std::to_string(at - line_start + 1) +
                      ": " +
                      (overflow.depth ? "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels"
                                      : "more than " + std::to_string(max_values) + " values"));
  }
  // out_of_range derives from exception, so its handler has to come first or it would never run.
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::out_of_range& e) {
    return make_error(library_message(e), e.id == 406 ? ErrorCode::NumberOutOfRange : ErrorCode::None);
  } catch (const Json::exception& e) {
    return make_error(library_message(e));
  }
}

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// When the result is false, out keeps its old value.
bool as_u64(const Json& value, uint64_t& out) {
  if (!value.is_number_unsigned()) {
    // A non-negative integer may still be stored signed, e.g. when built in code.
    if (value.is_number_integer() && value.get<int64_t>() >= 0) {
      out = static_cast<uint64_t>(value.get<int64_t>());
      return true;
    }
    return false;
  }
  out = value.get<uint64_t>();
  return true;
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

const Json& member_or_null(const Json& object, const char* key) {
  // Static, so the reference returned for a missing member stays valid after the call.
  static const Json null_value;
  const Json* value = member(object, key);
  return value ? *value : null_value;
}

const std::string& text_member(const Json& object, const char* key) {
  static const std::string empty;
  const std::string* value = string_member(object, key);
  return value ? *value : empty;
}

std::string joined_members(const Json& array, const char* key, char separator) {
  std::string out;
  if (!array.is_array()) return out;
  // A flag rather than out.empty(), because the first piece may itself be empty: "" and "b" joined
  // with ',' give ",b".
  bool first = true;
  for (const auto& element : array) {
    const std::string* piece = string_member(element, key);
    if (!piece) continue;
    if (!first) out += separator;
    out += *piece;
    first = false;
  }
  return out;
}

bool is_text(const Json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

}  // namespace aruv
