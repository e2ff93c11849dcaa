#pragma once
// A fast reader for JSON that is already close to the form we write: it checks the text and
// keeps slices of it instead of building a Json, then writes it back in our compact form
// (members sorted by key) mostly by copying those slices. This avoids nlohmann's per-byte
// work on screenshot-sized replies.
//
// It accepts objects, arrays, true, false, null, integers that fit 64 bits, and strings that
// are valid UTF-8 and use only the escapes our writer produces. Anything else (fractions and
// exponents, other escapes, duplicate keys, deep nesting, more than 100,000 values, a syntax
// error) makes it give up;
// the caller then takes the ordinary parse path, which also produces the error texts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aruv {

struct JsonViewMember;

// One value, as slices of the text it was read from; that text must outlive it.
struct JsonView {
  enum class Kind { Object, Array, String, Integer, Literal };

  Kind kind = Kind::Literal;
  // String: the quoted text as written (already in our escaping). Integer, Literal: the token.
  std::string_view token;
  std::vector<JsonViewMember> members;  // Object: keys ascending and unique
  std::vector<JsonView> items;          // Array

  // nullptr when this is not an object or has no such member.
  const JsonView* find(std::string_view key) const;
  // String: the value, its escapes undone. Other kinds: the empty text.
  std::string string_value() const;
  // Appends exactly what dump_json would write for the parsed value.
  void append_compact(std::string& out) const;
};

struct JsonViewMember {
  std::string key;             // decoded
  std::string_view key_token;  // quoted, as written
  JsonView value;
};

// nullopt when the text is not one JSON value inside the subset above (whitespace around and
// between tokens is allowed, as the full parser allows it).
std::optional<JsonView> read_json_view(std::string_view text);

}  // namespace aruv
