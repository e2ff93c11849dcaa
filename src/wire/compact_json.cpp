/*
 * Appends JSON text to a caller's string by walking the value recursively. Strings and object keys
 * go through one escaper that copies unescaped stretches whole, and integers are formatted on the
 * stack. What these paths do not cover goes to dump_json, whose text is appended in place.
 */
#include "wire/compact_json.h"

#include <charconv>
#include <cstdint>

#include "util/plain_bytes.h"
#include "util/text.h"
#include "util/utf8.h"

namespace aruv {
namespace {

// Appends the escaped text (without quotes); false at the first invalid UTF-8, with out then
// holding a partial text the caller discards.
bool append_escaped(std::string& out, std::string_view text) {
  size_t at = 0;
  // Everything before `run` is already in `out`; bytes from `run` to `at` are checked and need no
  // escape.
  size_t run = 0;  // start of the bytes not yet copied
  const size_t size = text.size();
  while (at < size) {
    at = static_cast<size_t>(skip_plain_bytes(text.data() + at, text.data() + size) - text.data());
    if (at == size) break;
    const unsigned char c = static_cast<unsigned char>(text[at]);
    // The skip may stop at a byte that needs no escape; it simply stays in the run.
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++at;
      continue;
    }
    // Multi-byte characters are validated but not escaped, so they stay in the run as well.
    if (c >= 0x80) {
      const size_t n = decode_utf8(text, at).length;
      if (n == 0) return false;
      at += n;
      continue;
    }
    // For a"b the quote is met at 1: "a" is copied, the escape follows, and `run` moves to 2, past
    // the quote.
    out.append(text.data() + run, at - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        append_hex(out, c, 2);
    }
    run = ++at;
  }
  out.append(text.data() + run, size - run);
  return true;
}

template <typename Number>
void append_number(std::string& out, Number n) {
  // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so to_chars cannot run
  // out of room and its error code is not checked.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  const size_t start = out.size();
  out.reserve(start + text.size() + 2);
  out.push_back('"');
  if (append_escaped(out, text)) {
    out.push_back('"');
    return;
  }
  // Invalid UTF-8: the library's replacement rules decide where each U+FFFD goes.
  out.resize(start);
  // The resize has removed the opening quote and the partial text, since dump_json writes its own
  // quotes.
  out += dump_json(Json(std::string(text)));
}

void append_compact_json(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: append_number(out, value.get<int64_t>()); return;
    case Json::value_t::number_unsigned: append_number(out, value.get<uint64_t>()); return;
    case Json::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, key);
        out.push_back(':');
        append_compact_json(out, item);
      }
      out.push_back('}');
      return;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value) {
        if (!first) out.push_back(',');
        first = false;
        append_compact_json(out, item);
      }
      out.push_back(']');
      return;
    }
    default: out += dump_json(value); return;  // floats, binary, discarded
  }
}

}  // namespace aruv
