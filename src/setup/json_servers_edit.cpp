/*
 * Finds, adds or removes one named entry under "mcpServers" by cutting into the original text, so
 * the bytes outside the touched range stay as they were. Scanner walks the text and notes where
 * members begin and end; the functions at the bottom scan the root object, look up "mcpServers",
 * then scan that object with a second Scanner. Offsets from both scans count from the start of the
 * same text and can be used on it directly. An edit makes them stale, which is why the editing
 * functions make a single change and return.
 */
#include "setup/json_servers_edit.h"

#include <vector>

#include "util/json.h"

namespace aruv {

namespace {

// Bounds the recursion between value and object, so deep nesting is refused instead of exhausting
// the stack. A nested object costs two levels and an array one: the root is at 0, an object in it
// at 2, an object in that at 4.
constexpr int kMaxDepth = 256;

struct Member {
  // Decoded, so its length can differ from the raw key in the text; key_begin is at the opening
  // quote.
  std::string key;
  size_t key_begin = 0;
  size_t value_begin = 0;
  size_t value_end = 0;  // one past the value
};

struct ObjectSpan {
  size_t open = 0, close = 0;  // the braces
  std::vector<Member> members;
};

// A scanner that records where the root object's members and one nested object's members lie.
class Scanner {
 public:
  // Keeps a view, so the text has to outlive the scanner.
  explicit Scanner(std::string_view text) : text_(text) {}

  Result<ObjectSpan> object_at_root() {
    skip_space();
    // An unclosed comment also moves the position to the end; failed_ keeps a text that holds just
    // that from being reported as empty.
    if (at_end() && !failed_) return make_error("empty");
    ObjectSpan root;
    if (!object(root, 0)) return fault();
    skip_space();
    if (!at_end()) return fault();
    return root;
  }

  // The offset has to be that of a '{'; anything else there is reported as invalid JSON.
  Result<ObjectSpan> object_at(size_t offset) {
    pos_ = offset;
    ObjectSpan span;
    if (!object(span, 0)) return fault();
    return span;
  }

 private:
  Error fault() const { return make_error("it is not valid JSON (near byte " + std::to_string(pos_) + ")"); }
  bool at_end() const { return pos_ >= text_.size(); }
  // The '\0' for the end matches none of the characters the scan compares with, so a text cut
  // short fails without a bounds check at each step.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }

  void skip_space() {
    while (!at_end()) {
      char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (!at_end() && text_[pos_] != '\n') ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
        size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) {
          failed_ = true;
          pos_ = text_.size();
          return;
        }
        pos_ = end + 2;
      } else {
        return;
      }
    }
  }

  bool string(std::string* out) {
    size_t begin = pos_;
    if (peek() != '"') return false;
    ++pos_;
    while (!at_end() && text_[pos_] != '"') {
      // Steps over the escaped character, so \" does not end the string. A backslash as the last
      // byte moves the position past the end, which at_end covers with >=.
      if (text_[pos_] == '\\') ++pos_;
      ++pos_;
    }
    if (at_end()) return false;
    ++pos_;
    if (out) {
      auto decoded = parse_json(text_.substr(begin, pos_ - begin));
      if (!decoded || !decoded->is_string()) return false;
      *out = decoded->get<std::string>();
    }
    return true;
  }

  // Moves past one value and keeps nothing of it; on success the position is one past its last
  // byte, which object records as value_end.
  bool value(int depth) {
    if (depth > kMaxDepth) return false;
    char c = peek();
    if (c == '{') {
      ObjectSpan ignored;
      return object(ignored, depth + 1);
    }
    if (c == '[') {
      ++pos_;
      skip_space();
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      for (;;) {
        skip_space();
        if (!value(depth + 1)) return false;
        skip_space();
        if (peek() == ',') {
          ++pos_;
          skip_space();
          if (peek() == ']') {  // a trailing comma, as these files allow
            ++pos_;
            return true;
          }
          continue;
        }
        if (peek() != ']') return false;
        ++pos_;
        return true;
      }
    }
    if (c == '"') return string(nullptr);
    // Numbers, true, false and null are taken as a run up to the next delimiter, without checking
    // their spelling. An empty run, as in "a": , fails.
    size_t begin = pos_;
    while (!at_end() && std::string_view(",}] \t\r\n/").find(text_[pos_]) == std::string_view::npos) ++pos_;
    return pos_ > begin;
  }

  bool object(ObjectSpan& span, int depth) {
    if (peek() != '{' || depth > kMaxDepth) return false;
    span.open = pos_++;
    for (;;) {
      skip_space();
      // Reached for an empty object and also after a trailing comma, since a comma leads back to
      // the top of the loop.
      if (peek() == '}') {
        span.close = pos_++;
        return true;
      }
      Member member;
      member.key_begin = pos_;
      if (!string(&member.key)) return false;
      skip_space();
      if (peek() != ':') return false;
      ++pos_;
      skip_space();
      member.value_begin = pos_;
      if (!value(depth + 1)) return false;
      // Taken before the following space is skipped, so whitespace and comments behind the value
      // stay outside the span.
      member.value_end = pos_;
      span.members.push_back(std::move(member));
      skip_space();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() != '}') return false;
      span.close = pos_++;
      return true;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// The pointer leads into the span's own vector and is good only as long as the span is.
const Member* find_member(const ObjectSpan& span, std::string_view key) {
  const Member* found = nullptr;
  for (const Member& member : span.members) {
    if (member.key == key) found = &member;  // the last one wins, as JSON readers do
  }
  return found;
}

// The whitespace before the first member's key on its line: the file's indent step.
std::string indent_of(std::string_view text, const ObjectSpan& span, const std::string& fallback) {
  if (span.members.empty()) return fallback;
  size_t key = span.members.front().key_begin;
  size_t line = text.rfind('\n', key);
  // The first key shares a line with the opening brace, so there is no indent to copy.
  if (line == std::string_view::npos || line < span.open) return "";
  return std::string(text.substr(line + 1, key - line - 1));
}

// Looks only from the brace to the first key: {"a": 1, with "b" on the next line still counts as
// one line. An empty object does not.
bool compact(std::string_view text, const ObjectSpan& span) {
  return !span.members.empty() && text.substr(span.open, span.members.front().key_begin - span.open).find('\n') ==
                                      std::string_view::npos;
}

// dump_json quotes and escapes both texts, so a backslash in a Windows path comes out doubled.
std::string entry_text(std::string_view name, const std::string& binary_path) {
  return dump_json(std::string(name)) + ": {\"command\": " + dump_json(binary_path) + ", \"args\": [\"mcp\"]}";
}

// `item` as the last member of `span`, on a line of its own with `indent` unless the object is
// written on one line.
std::string insert_member(std::string_view text, const ObjectSpan& span, const std::string& indent,
                          const std::string& closing_indent, const std::string& item) {
  std::string out;
  if (span.members.empty()) {
    out.append(text.substr(0, span.open + 1));
    out += "\n" + indent + item + "\n" + closing_indent;
    out.append(text.substr(span.close));
    return out;
  }
  // Inserting right behind the last value leaves a trailing comma in place after the new item:
  // {"a": 1,} becomes {"a": 1, "b": 2,}.
  size_t after = span.members.back().value_end;
  out.append(text.substr(0, after));
  out += compact(text, span) ? ", " + item : ",\n" + indent + item;
  out.append(text.substr(after));
  return out;
}

}  // namespace

Result<JsonServerEntry> find_json_server(std::string_view text, std::string_view name) {
  JsonServerEntry entry;
  Scanner scanner(text);
  auto root = scanner.object_at_root();
  if (!root) return root.error();
  const Member* servers = find_member(*root, "mcpServers");
  // An "mcpServers" that is not an object counts as having no entry here, while with_json_server
  // refuses it. Reading the first byte is in range because value accepts no empty value.
  if (!servers || text[servers->value_begin] != '{') return entry;
  auto inner = Scanner(text).object_at(servers->value_begin);
  ARUV_TRY(inner);
  const Member* ours = find_member(*inner, name);
  if (!ours) return entry;
  entry.present = true;
  // When the entry is not an object or its command is not text, it is still reported as present,
  // with an empty command.
  auto value = parse_json(text.substr(ours->value_begin, ours->value_end - ours->value_begin));
  if (value && value->is_object()) {
    if (const std::string* command = string_member(*value, "command")) entry.command = *command;
  }
  return entry;
}

// Does not look for an entry already called `name`; on a text that has one, this adds a second.
Result<std::string> with_json_server(std::string_view text, std::string_view name, const std::string& binary_path) {
  // Only whitespace counts as blank. A text of nothing but comments goes on to the scanner and
  // comes back as the error "empty".
  bool blank = text.find_first_not_of(" \t\r\n") == std::string_view::npos;
  if (blank) return "{\n  \"mcpServers\": {\n    " + entry_text(name, binary_path) + "\n  }\n}\n";
  auto root = Scanner(text).object_at_root();
  ARUV_TRY(root);
  const std::string step = indent_of(text, *root, "  ");
  const Member* servers = find_member(*root, "mcpServers");
  if (!servers) {
    // With a step of two spaces the entry gets four and the closing brace two, lining up with the
    // root's members.
    std::string item = "\"mcpServers\": {\n" + step + step + entry_text(name, binary_path) + "\n" + step + "}";
    if (compact(text, *root)) item = "\"mcpServers\": {" + entry_text(name, binary_path) + "}";
    return insert_member(text, *root, step, "", item);
  }
  // Refused, because adding an entry would mean replacing what the user has there.
  if (text[servers->value_begin] != '{') return make_error("its \"mcpServers\" is not an object");
  auto inner = Scanner(text).object_at(servers->value_begin);
  ARUV_TRY(inner);
  return insert_member(text, *inner, indent_of(text, *inner, step + step), step, entry_text(name, binary_path));
}

Result<std::string> without_json_server(std::string_view text, std::string_view name) {
  auto root = Scanner(text).object_at_root();
  ARUV_TRY(root);
  const Member* servers = find_member(*root, "mcpServers");
  if (!servers || text[servers->value_begin] != '{') return std::string(text);
  auto inner = Scanner(text).object_at(servers->value_begin);
  ARUV_TRY(inner);
  const auto& members = inner->members;
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i].key != name) continue;
    std::string out(text);
    // Cutting from the end of the previous value takes the comma between them along: {"a": 1, "b":
    // 2} without b is {"a": 1}.
    if (i > 0) {
      out.erase(members[i - 1].value_end, members[i].value_end - members[i - 1].value_end);
    } else if (i + 1 < members.size()) {
      // The first of several goes up to the next key, which moves into its place and keeps its
      // indent.
      out.erase(members[i].key_begin, members[i + 1].key_begin - members[i].key_begin);
    } else {
      // The sole entry leaves "mcpServers": {} behind; the key itself stays.
      out.erase(inner->open + 1, inner->close - inner->open - 1);
    }
    return out;
  }
  return std::string(text);
}

}  // namespace aruv
