#include "library/toml_servers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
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

  TextPosition position(const toml::source_position& at) const { return {at.line, at.column, offset(at)}; }

  // The line and column (in code points) of a byte offset.
  TextPosition position(size_t at) const {
    at = std::min(at, text_.size());
    const size_t line = static_cast<size_t>(std::upper_bound(line_starts_.begin(), line_starts_.end(), at) -
                                            line_starts_.begin());
    size_t column = 1;
    for (size_t i = line_starts_[line - 1]; i < at; ++i)
      if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
    return {line, column, at};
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
using WideFloats = std::map<size_t, TomlWideFloat>;

struct Conversion {
  const SourceText& source;
  const WideIntegers& wide;
  const WideFloats& wide_floats;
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
      if (auto huge = how.wide_floats.find(source.offset(node.source().begin)); huge != how.wide_floats.end()) {
        if (typed) return Json::array({"float", source.slice(node.source())});
        return huge->second.value ? Json(*huge->second.value) : Json(nullptr);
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
// comments or bare keys, reaches the reader as it is. Where that stand-in fails, if it does.
std::optional<toml::source_position> ascii_structure_fault(std::string_view text) {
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
  if (!any) return std::nullopt;
  toml::parse_result parsed = toml::parse(ascii);
  if (parsed) return std::nullopt;
  return parsed.error().source().begin;
}

// Control characters are invalid anywhere; refusing them early keeps the scan below in step with
// the reader, which stops at them. Where the first one is.
std::optional<size_t> first_control(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return i;
  }
  return std::nullopt;
}

// Follows the document through strings and comments as the reader will see them, one function
// per kind of place the scan can be in. Each reads from `at_` on, moves it past what it took and
// returns false to refuse the document, with `at_` on the character that made it refuse.
class ReaderPreScan {
 public:
  explicit ReaderPreScan(std::string_view text) : text_(text) {}

  // Where the document must not reach the reader, or nothing when it may.
  std::optional<size_t> refusal() {
    if (auto control = first_control(text_)) return control;
    while (at_ < text_.size()) {
      if (!step()) return at_;
    }
    // A string still open at the end: invalid, and the reader would read past what we checked.
    if (state_ != State::Outside && state_ != State::Comment) return text_.size();
    return std::nullopt;
  }

 private:
  enum class State { Outside, Comment, Basic, Literal, MultiBasic, MultiLiteral };

  bool step() {
    switch (state_) {
      case State::Outside: return outside();
      case State::Comment: return comment();
      case State::Basic: return basic();
      case State::Literal: return literal();
      case State::MultiBasic: return multi_basic();
      case State::MultiLiteral: return multi_literal();
    }
    return false;
  }

  bool non_ascii(size_t at) const { return at < text_.size() && static_cast<unsigned char>(text_[at]) >= 0x80; }
  size_t after_blanks(size_t at) const {
    while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t')) ++at;
    return at;
  }
  bool refuse(size_t at) {
    at_ = at;
    return false;
  }

  bool outside() {
    const char c = text_[at_];
    if (c == '#') {
      state_ = State::Comment;
    } else if (starts_with_at(text_, at_, "\"\"\"") && opens_string(text_, at_)) {
      state_ = State::MultiBasic;
      at_ += 2;
    } else if (starts_with_at(text_, at_, "'''") && opens_string(text_, at_)) {
      state_ = State::MultiLiteral;
      at_ += 2;
    } else if ((c == '"' || c == '\'') && opens_string(text_, at_)) {
      state_ = c == '"' ? State::Basic : State::Literal;
    } else if (non_ascii(at_)) {
      return false;
    }
    ++at_;
    return true;
  }

  bool comment() {
    if (text_[at_] == '\n') state_ = State::Outside;
    ++at_;
    return true;
  }

  // No escape starts with a non-ASCII character, but the reader tests what follows a backslash
  // (after spaces and tabs) for white space before it finds that out.
  bool escape() {
    const size_t next = after_blanks(at_ + 1);
    if (non_ascii(next)) return refuse(next);
    at_ += 2;
    return true;
  }

  bool basic() {
    const char c = text_[at_];
    if (c == '\\') return escape();
    if (c == '\n') return false;  // an unclosed string: invalid, and the reader may read on
    if (c == '"') state_ = State::Outside;
    ++at_;
    return true;
  }

  bool literal() {
    const char c = text_[at_];
    if (c == '\n') return false;
    if (c == '\'') state_ = State::Outside;
    ++at_;
    return true;
  }

  // At a multi-line string's closing quotes (up to two more of the quote after them still
  // belong to the string): moves past them all.
  bool closes_multi(std::string_view quotes) {
    if (!starts_with_at(text_, at_, quotes)) return false;
    at_ += 3;
    while (at_ < text_.size() && text_[at_] == quotes[0]) ++at_;
    state_ = State::Outside;
    return true;
  }

  bool multi_basic() {
    if (text_[at_] == '\\') {
      size_t next = after_blanks(at_ + 1);
      if (next >= text_.size() || (text_[next] != '\n' && text_[next] != '\r')) return escape();
      // A line-ending backslash: the reader skips all white space after it, new lines included.
      while (next < text_.size() &&
             (text_[next] == ' ' || text_[next] == '\t' || text_[next] == '\n' || text_[next] == '\r'))
        ++next;
      if (non_ascii(next)) return refuse(next);
      at_ = next;
      return true;
    }
    if (!closes_multi("\"\"\"")) ++at_;
    return true;
  }

  bool multi_literal() {
    if (!closes_multi("'''")) ++at_;
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
  State state_ = State::Outside;
};

}  // namespace

bool toml_reader_can_take(std::string_view text) { return !ReaderPreScan(text).refusal(); }

Result<std::vector<TomlServerEntry>> parse_toml_servers(std::string_view text) {
  const SourceText source(text);  // the replaced document below has every value at the same place
  const auto invalid = [](std::optional<TextPosition> at) { return Error(kInvalidToml, ErrorCode::None, at); };
  // Tables nested through headers and dotted keys have no bound in the reader: a document that
  // spells out more levels than JSON may have never reaches it.
  const TomlScan scan = scan_toml(text);
  if (scan.depth > kMaxJsonDepth) return invalid(std::nullopt);
  // The reader refuses integers beyond 64 bits and floats beyond a double; they become null, and
  // the rest of the file stays.
  std::string replaced;
  if (!scan.wide_integers.empty() || !scan.wide_floats.empty()) {
    replaced = replace_wide_numbers(text, scan);
    text = replaced;
  }
  if (auto fault = ascii_structure_fault(text)) return invalid(source.position(*fault));
  if (auto refused = ReaderPreScan(text).refusal()) return invalid(source.position(*refused));
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) return invalid(source.position(parsed.error().source().begin));
  if (document_depth(parsed.table()) > kMaxJsonDepth) return invalid(std::nullopt);
  const toml::table& root = parsed.table();
  std::vector<TomlServerEntry> entries;
  const toml::node* servers = root.get("mcp_servers");
  if (!servers) return entries;
  if (!servers->is_table()) return Error(kServersNotATable, ErrorCode::None, source.position(servers->source().begin));
  WideIntegers wide;
  for (const auto& integer : scan.wide_integers) wide.emplace(integer.offset, integer);
  WideFloats wide_floats;
  for (const auto& number : scan.wide_floats) wide_floats.emplace(number.offset, number);
  for (auto&& [key, value] : *servers->as_table()) {
    entries.push_back(TomlServerEntry{std::string(key.str()), convert(value, Conversion{source, wide, wide_floats, false}),
                                      convert(value, Conversion{source, wide, wide_floats, true})});
  }
  return entries;
}

}  // namespace aruv
