#include "util/json_view.h"

#include <algorithm>

#include "util/plain_bytes.h"
#include "util/text.h"
#include "util/utf8.h"

namespace aruv {
namespace {

// Deeper documents are rare enough to leave to the full parser, and the limit bounds our recursion.
constexpr int kMaxDepth = 256;
// Each value costs a JsonView (far more than its text for small numbers), so documents made of
// very many values are also left to the full parser, which stores them more compactly.
constexpr size_t kMaxValues = 100000;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // The value of a string token this scanner accepted before.
  std::string decode_string() {
    std::string decoded;
    std::string_view token;
    if (p_ < end_ && *p_ == '"') string(token, &decoded);
    return decoded;
  }

  bool document(JsonView& out) {
    skip_space();
    if (!value(out, 0)) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool value(JsonView& out, int depth) {
    if (p_ == end_ || ++values_ > kMaxValues) return false;
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"':
        out.kind = JsonView::Kind::String;
        return string(out.token, nullptr);
      case 't':
        return literal(out, "true");
      case 'f':
        return literal(out, "false");
      case 'n':
        return literal(out, "null");
      default:
        out.kind = JsonView::Kind::Integer;
        return integer(out.token);
    }
  }

  bool literal(JsonView& out, std::string_view word) {
    if (size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    out.kind = JsonView::Kind::Literal;
    out.token = std::string_view(p_, word.size());
    p_ += word.size();
    return true;
  }

  // Integers as the writer prints them: no '+', no leading zeros, no "-0", and within the
  // 64-bit range the parser keeps as an integer (beyond it a number becomes a double).
  bool integer(std::string_view& token) {
    const char* start = p_;
    bool negative = p_ < end_ && *p_ == '-';
    if (negative) ++p_;
    const char* digits = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    size_t count = size_t(p_ - digits);
    if (count == 0) return false;
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    if (digits[0] == '0' && (count > 1 || negative)) return false;
    std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
    std::string_view given(digits, count);
    if (count > limit.size() || (count == limit.size() && given > limit)) return false;
    token = std::string_view(start, size_t(p_ - start));
    return true;
  }

  // A string whose escapes are exactly those our writer emits, so its text is copied unchanged.
  // decoded, when given, receives the value (for keys, which are compared decoded).
  bool string(std::string_view& token, std::string* decoded) {
    const char* start = p_;
    ++p_;  // the opening quote
    const char* plain = p_;
    auto flush_plain = [&] {
      if (decoded) decoded->append(plain, size_t(p_ - plain));
    };
    for (;;) {
      p_ = skip_plain_bytes(p_, end_);
      if (p_ == end_) return false;
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        flush_plain();
        ++p_;
        token = std::string_view(start, size_t(p_ - start));
        return true;
      }
      if (c == '\\') {
        flush_plain();
        if (!escape(decoded)) return false;
        plain = p_;
      } else if (c < 0x20) {
        return false;
      } else if (c < 0x80) {
        ++p_;
      } else if (!utf8_sequence()) {
        return false;
      }
    }
  }

  // \" \\ \b \t \n \f \r, and \u00XX (lowercase) for the other control characters.
  bool escape(std::string* decoded) {
    if (end_ - p_ < 2) return false;
    char kind = p_[1];
    char byte = 0;
    switch (kind) {
      case '"': byte = '"'; break;
      case '\\': byte = '\\'; break;
      case 'b': byte = '\b'; break;
      case 't': byte = '\t'; break;
      case 'n': byte = '\n'; break;
      case 'f': byte = '\f'; break;
      case 'r': byte = '\r'; break;
      case 'u': {
        if (end_ - p_ < 6 || p_[2] != '0' || p_[3] != '0' || !is_lower_hex(p_[4]) || !is_lower_hex(p_[5])) return false;
        int code = hex_digit_value(p_[4]) * 16 + hex_digit_value(p_[5]);
        if (code >= 0x20 || code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return false;
        if (decoded) decoded->push_back(static_cast<char>(code));
        p_ += 6;
        return true;
      }
      default:
        return false;
    }
    if (decoded) decoded->push_back(byte);
    p_ += 2;
    return true;
  }

  // One well-formed UTF-8 sequence of 2 to 4 bytes (no overlong forms, no surrogates, at most
  // U+10FFFF), the same set the full parser accepts.
  bool utf8_sequence() {
    const size_t length = decode_utf8(std::string_view(p_, size_t(end_ - p_)), 0).length;
    if (length < 2) return false;
    p_ += length;
    return true;
  }

  bool object(JsonView& out, int depth) {
    if (depth > kMaxDepth) return false;
    out.kind = JsonView::Kind::Object;
    ++p_;
    skip_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    bool sorted = true;
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      JsonViewMember& member = out.members.emplace_back();
      if (!string(member.key_token, &member.key)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      if (!value(member.value, depth)) return false;
      size_t n = out.members.size();
      if (n > 1 && !(out.members[n - 2].key < member.key)) sorted = false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == '}') break;
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
    ++p_;
    if (!sorted) {
      auto by_key = [](const JsonViewMember& a, const JsonViewMember& b) { return a.key < b.key; };
      std::sort(out.members.begin(), out.members.end(), by_key);
      // Which of two equal keys the parser keeps is its own business: leave duplicates to it.
      for (size_t i = 1; i < out.members.size(); ++i) {
        if (!(out.members[i - 1].key < out.members[i].key)) return false;
      }
    }
    return true;
  }

  bool array(JsonView& out, int depth) {
    if (depth > kMaxDepth) return false;
    out.kind = JsonView::Kind::Array;
    ++p_;
    skip_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      if (!value(out.items.emplace_back(), depth)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ']') break;
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
    ++p_;
    return true;
  }

  const char* p_;
  const char* end_;
  size_t values_ = 0;
};

}  // namespace

const JsonView* JsonView::find(std::string_view key) const {
  for (const JsonViewMember& member : members) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

std::string JsonView::string_value() const {
  if (kind != Kind::String) return {};
  return Scanner(token).decode_string();
}

void JsonView::append_compact(std::string& out) const {
  switch (kind) {
    case Kind::Object:
      out.push_back('{');
      for (size_t i = 0; i < members.size(); ++i) {
        if (i) out.push_back(',');
        out.append(members[i].key_token);
        out.push_back(':');
        members[i].value.append_compact(out);
      }
      out.push_back('}');
      return;
    case Kind::Array:
      out.push_back('[');
      for (size_t i = 0; i < items.size(); ++i) {
        if (i) out.push_back(',');
        items[i].append_compact(out);
      }
      out.push_back(']');
      return;
    default:
      out.append(token);
  }
}

std::optional<JsonView> read_json_view(std::string_view text) {
  JsonView root;
  if (!Scanner(text).document(root)) return std::nullopt;
  return root;
}

}  // namespace aruv
