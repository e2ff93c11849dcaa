#include "library/toml_servers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "library/toml_servers_scan.h"

namespace aruv {

namespace {

// Byte offsets of line starts, so a node's source region (1-based lines, columns counted in
// code points) can be sliced from the document.
class SourceText {
 public:
  explicit SourceText(std::string_view text) : text_(text) {
    line_starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') line_starts_.push_back(i + 1);
    }
  }

  // Where a source position is in the document, in bytes.
  size_t offset(const toml::source_position& position) const {
    if (position.line == 0 || position.line > line_starts_.size()) return text_.size();
    size_t at = line_starts_[position.line - 1];
    for (toml::source_index column = 1; column < position.column && at < text_.size() && text_[at] != '\n';
         ++column) {
      ++at;
      while (at < text_.size() && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
  }

  std::string slice(const toml::source_region& region) const {
    size_t begin = offset(region.begin);
    size_t end = offset(region.end);
    if (end < begin) return {};
    return std::string(text_.substr(begin, end - begin));
  }

 private:
  std::string_view text_;
  std::vector<size_t> line_starts_;
};

int radix_of(const toml::value<int64_t>& value) {
  switch (value.flags() & toml::value_flags::format_as_hexadecimal) {
    case toml::value_flags::format_as_binary: return 2;
    case toml::value_flags::format_as_octal: return 8;
    case toml::value_flags::format_as_hexadecimal: return 16;
    default: return 10;
  }
}

// The integers too wide for the reader, which read them as strings, by where they start.
using WideIntegers = std::map<size_t, TomlWideInteger>;

struct Conversion {
  const SourceText& source;
  const WideIntegers& wide;
  bool typed;
};

// Recursion stays within the document's depth, which the caller has bounded.
Json convert(const toml::node& node, const Conversion& how) {
  const SourceText& source = how.source;
  const bool typed = how.typed;
  switch (node.type()) {
    case toml::node_type::table: {
      Json out = Json::object();
      for (auto&& [key, child] : *node.as_table()) out[std::string(key.str())] = convert(child, how);
      return out;
    }
    case toml::node_type::array: {
      Json items = Json::array();
      for (auto&& child : *node.as_array()) items.push_back(convert(child, how));
      return typed ? Json::array({"array", std::move(items)}) : items;
    }
    case toml::node_type::string: {
      if (auto wide = how.wide.empty() ? how.wide.end() : how.wide.find(source.offset(node.source().begin));
          wide != how.wide.end()) {
        if (typed) return Json::array({"integer", wide->second.radix, source.slice(node.source())});
        return wide->second.value ? Json(*wide->second.value) : Json(nullptr);
      }
      return Json(node.as_string()->get());
    }
    case toml::node_type::boolean: return Json(node.as_boolean()->get());
    case toml::node_type::integer: {
      const auto& value = *node.as_integer();
      if (typed) return Json::array({"integer", radix_of(value), source.slice(node.source())});
      return Json(value.get());
    }
    case toml::node_type::floating_point: {
      if (typed) return Json::array({"float", source.slice(node.source())});
      double value = node.as_floating_point()->get();
      return std::isfinite(value) ? Json(value) : Json(nullptr);
    }
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: {
      std::string text = source.slice(node.source());
      return typed ? Json::array({"datetime", std::move(text)}) : Json(std::move(text));
    }
    default: return Json(nullptr);
  }
}

// The nesting of the document as the reader built it, counted like JSON, without recursion.
size_t document_depth(const toml::table& root) {
  size_t deepest = 1;
  std::vector<std::pair<const toml::node*, size_t>> pending{{&root, 1}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    if (const toml::table* table = node->as_table()) {
      for (auto&& [key, child] : *table)
        if (child.is_table() || child.is_array()) pending.emplace_back(&child, depth + 1);
    } else if (const toml::array* array = node->as_array()) {
      for (auto&& child : *array)
        if (child.is_table() || child.is_array()) pending.emplace_back(&child, depth + 1);
    }
  }
  return deepest;
}

bool starts_with_at(std::string_view text, size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

}  // namespace

// The TOML reader's whitespace test runs into undefined behaviour for some non-ASCII characters
// (U+00A1-U+0499 among them), and it applies that test to characters outside strings and comments
// and to those after a line-ending backslash. A document with non-ASCII text in those places is
// refused before the reader sees it; everywhere else TOML only allows it inside strings and
// comments anyway, except in the next version's bare keys, which are refused with it.
namespace {

// Whether a quote at `at` starts a string as the reader sees it: at the start of a line or after
// "=", "[", "{", "," or "." (spaces and tabs between). Anywhere else (in "-p\"...") the reader
// reads it as part of a bare value and its error path looks at what follows outside any string.
bool opens_string(std::string_view text, size_t at) {
  while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t')) --at;
  if (at == 0) return true;
  const char before = text[at - 1];
  return before == '\n' || before == '\r' || before == '=' || before == '[' || before == '{' || before == ',' ||
         before == '.';
}

// The reader's test for non-ASCII white space is broken for some code points (undefined
// behaviour), and its error paths look at characters beyond where our own scan can follow it. So
// the document's structure is checked first with every non-ASCII character replaced by one ASCII
// letter: only a document that is valid that way, whose non-ASCII text then sits in strings,
// comments or bare keys, reaches the reader as it is.
bool ascii_structure_parses(std::string_view text) {
  bool any = false;
  std::string ascii;
  ascii.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      ascii += c;
    } else {
      any = true;
      if ((b & 0xC0) != 0x80) ascii += 'x';  // one letter per character: columns stay the same
    }
  }
  if (!any) return true;
  return static_cast<bool>(toml::parse(ascii));
}

}  // namespace

bool toml_reader_can_take(std::string_view text) {
  enum class State { Outside, Comment, Basic, Literal, MultiBasic, MultiLiteral };
  State state = State::Outside;
  auto non_ascii = [&](size_t at) { return at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80; };
  // No escape starts with a non-ASCII character, but the reader tests what follows a backslash
  // (after spaces and tabs) for white space before it finds that out.
  auto escapes_non_ascii = [&](size_t at) {
    size_t j = at + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    return non_ascii(j);
  };
  // Control characters are invalid anywhere; refusing them early keeps this scan in step with the
  // reader, which stops at them.
  for (char byte : text) {
    const auto b = static_cast<unsigned char>(byte);
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return false;
  }
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    switch (state) {
      case State::Outside:
        if (c == '#') {
          state = State::Comment;
        } else if (starts_with_at(text, i, "\"\"\"") && opens_string(text, i)) {
          state = State::MultiBasic;
          i += 2;
        } else if (starts_with_at(text, i, "'''") && opens_string(text, i)) {
          state = State::MultiLiteral;
          i += 2;
        } else if ((c == '"' || c == '\'') && opens_string(text, i)) {
          state = c == '"' ? State::Basic : State::Literal;
        } else if (non_ascii(i)) {
          return false;
        }
        ++i;
        break;
      case State::Comment:
        if (c == '\n') state = State::Outside;
        ++i;
        break;
      case State::Basic:
        if (c == '\\') {
          if (escapes_non_ascii(i)) return false;
          i += 2;
          break;
        }
        if (c == '\n') return false;  // an unclosed string: invalid, and the reader may read on
        if (c == '"') state = State::Outside;
        ++i;
        break;
      case State::Literal:
        if (c == '\n') return false;
        if (c == '\'') state = State::Outside;
        ++i;
        break;
      case State::MultiBasic:
        if (c == '\\') {
          size_t j = i + 1;
          while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
          if (j < text.size() && (text[j] == '\n' || text[j] == '\r')) {
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r')) ++j;
            if (non_ascii(j)) return false;
            i = j;
          } else {
            if (escapes_non_ascii(i)) return false;
            i += 2;
          }
          break;
        }
        if (starts_with_at(text, i, "\"\"\"")) {
          i += 3;
          while (i < text.size() && text[i] == '"') ++i;
          state = State::Outside;
          break;
        }
        ++i;
        break;
      case State::MultiLiteral:
        if (starts_with_at(text, i, "'''")) {
          i += 3;
          while (i < text.size() && text[i] == '\'') ++i;
          state = State::Outside;
          break;
        }
        ++i;
        break;
    }
  }
  // A string still open at the end: invalid, and the reader would read past what we checked.
  return state == State::Outside || state == State::Comment;
}

TomlServers parse_toml_servers(std::string_view text) {
  TomlServers out;
  // Tables nested through headers and dotted keys have no bound in the reader: a document that
  // spells out more levels than JSON may have never reaches it.
  const TomlScan scan = scan_toml(text);
  if (scan.depth > kMaxJsonDepth) {
    out.status = TomlServers::Status::Invalid;
    return out;
  }
  // The reader refuses integers beyond 64 bits; they become null, and the rest of the file stays.
  const std::string_view original = text;
  std::string replaced;
  if (!scan.wide_integers.empty()) {
    replaced = replace_wide_integers(text, scan.wide_integers);
    text = replaced;
  }
  if (!ascii_structure_parses(text) || !toml_reader_can_take(text)) {
    out.status = TomlServers::Status::Invalid;
    return out;
  }
  toml::parse_result parsed = toml::parse(text);
  if (!parsed || document_depth(parsed.table()) > kMaxJsonDepth) {
    out.status = TomlServers::Status::Invalid;
    return out;
  }
  const toml::table& root = parsed.table();
  const toml::node* servers = root.get("mcp_servers");
  if (!servers) return out;
  if (!servers->is_table()) {
    out.status = TomlServers::Status::NotATable;
    return out;
  }
  const SourceText source(original);  // the replaced document has every value at the same place
  WideIntegers wide;
  for (const auto& integer : scan.wide_integers) wide.emplace(integer.offset, integer);
  for (auto&& [key, value] : *servers->as_table()) {
    out.entries.push_back(TomlServerEntry{std::string(key.str()), convert(value, Conversion{source, wide, false}),
                                          convert(value, Conversion{source, wide, true})});
  }
  return out;
}

}  // namespace aruv
