#include "library/toml_servers_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "util/text.h"

namespace aruv {
namespace {

// Longer number texts go past what the reader keeps of a value while it reads it.
constexpr size_t kMaxReaderNumberText = 64;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool ends_bare_value(char c) {
  return is_blank(c) || c == '\n' || c == ',' || c == ']' || c == '}' || c == '#';
}

// The offset after the string that opens at `at`. A single-line string left open ends at the
// line break, as the reader would refuse it there.
size_t skip_string(std::string_view text, size_t at) {
  const char quote = text[at];
  if (text.substr(at, 3) == std::string(3, quote)) {
    size_t i = at + 3;
    while (i < text.size()) {
      if (quote == '"' && text[i] == '\\') {
        i += 2;
      } else if (text.substr(i, 3) == std::string(3, quote)) {
        i += 3;
        while (i < text.size() && text[i] == quote) ++i;
        return i;
      } else {
        ++i;
      }
    }
    return text.size();
  }
  size_t i = at + 1;
  while (i < text.size() && text[i] != '\n') {
    if (quote == '"' && text[i] == '\\') {
      i += 2;
      continue;
    }
    if (text[i] == quote) return i + 1;
    ++i;
  }
  return std::min(i, text.size());
}

int digit_value(char c, int radix) {
  const int v = hex_digit_value(c);
  return v >= 0 && v < radix ? v : -1;
}

// An integer as TOML spells it (the reader would take it) that does not fit 64 bits or is too
// long a text for the reader.
std::optional<TomlWideInteger> wide_integer(std::string_view token, size_t offset) {
  TomlWideInteger out{offset, token.size(), 10, std::nullopt};
  std::string_view digits = token;
  bool negative = false;
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'o' || token[1] == 'b')) {
    out.radix = token[1] == 'x' ? 16 : token[1] == 'o' ? 8 : 2;
    digits.remove_prefix(2);
  } else {
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    if (digits.size() > 1 && digits[0] == '0') return std::nullopt;  // leading zeros: the reader refuses
  }
  if (digits.empty() || digits.front() == '_' || digits.back() == '_') return std::nullopt;
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  uint64_t value = 0;
  bool overflow = false;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] == '_') {
      if (digits[i + 1] == '_') return std::nullopt;
      continue;
    }
    const int d = digit_value(digits[i], out.radix);
    if (d < 0) return std::nullopt;
    if (overflow) continue;
    if (value > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(out.radix)) {
      overflow = true;
    } else {
      value = value * static_cast<uint64_t>(out.radix) + static_cast<uint64_t>(d);
    }
  }
  if (!overflow && token.size() <= kMaxReaderNumberText) return std::nullopt;
  if (!overflow) {
    out.value = negative ? (value == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value))
                         : static_cast<int64_t>(value);
  }
  return out;
}

// The end of a run of decimal digits with single underscores between them that starts at `at`;
// npos when none starts there.
size_t digits_end(std::string_view token, size_t at) {
  if (at >= token.size() || !is_ascii_digit(token[at])) return std::string_view::npos;
  size_t i = at + 1;
  while (i < token.size()) {
    if (is_ascii_digit(token[i])) {
      ++i;
    } else if (token[i] == '_' && i + 1 < token.size() && is_ascii_digit(token[i + 1])) {
      i += 2;
    } else {
      break;
    }
  }
  return i;
}

// A float as TOML spells it (a fraction, an exponent or both) that the reader refuses: beyond
// the range of a double, or too long a text for the reader.
std::optional<TomlWideFloat> wide_float(std::string_view token, size_t offset) {
  size_t i = token.empty() || (token[0] != '+' && token[0] != '-') ? 0 : 1;
  const size_t integer_end = digits_end(token, i);
  if (integer_end == std::string_view::npos) return std::nullopt;
  if (token[i] == '0' && integer_end != i + 1) return std::nullopt;  // leading zeros: refused anyway
  i = integer_end;
  bool fraction_or_exponent = false;
  if (i < token.size() && token[i] == '.') {
    i = digits_end(token, i + 1);
    if (i == std::string_view::npos) return std::nullopt;
    fraction_or_exponent = true;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    i = digits_end(token, i);
    if (i == std::string_view::npos) return std::nullopt;
    fraction_or_exponent = true;
  }
  if (!fraction_or_exponent || i != token.size()) return std::nullopt;
  std::string plain;
  for (char c : token)
    if (c != '_') plain += c;
  const double value = std::strtod(plain.c_str(), nullptr);
  if (std::isfinite(value) && token.size() <= kMaxReaderNumberText) return std::nullopt;
  return TomlWideFloat{offset, token.size(), std::isfinite(value) ? std::optional<double>(value) : std::nullopt};
}

// The scan as a state machine: what the next character may start (a key, a value, or anything
// else until the line or the container ends), one member function per state.
class TomlScanner {
 public:
  explicit TomlScanner(std::string_view text) : text_(text) {}

  TomlScan run() {
    while (i_ < text_.size()) {
      if (between_tokens()) continue;
      switch (expect_) {
        case Expect::Key:
          key();
          break;
        case Expect::Value:
          value();
          break;
        case Expect::Other:
          other();
          break;
      }
    }
    return out_;
  }

 private:
  enum class Expect { Key, Value, Other };
  struct Open {
    char bracket;
    size_t depth;
  };

  void reach(size_t depth) { out_.depth = std::max(out_.depth, depth); }

  // Line breaks, blanks, comments, closing brackets and commas read the same in every state.
  // False when the character is none of them.
  bool between_tokens() {
    const char c = text_[i_];
    if (c == '\n') {
      if (open_.empty()) {
        expect_ = Expect::Key;
        in_key_ = false;
      }
      ++i_;
      return true;
    }
    if (is_blank(c)) {
      ++i_;
      return true;
    }
    if (c == '#') {
      while (i_ < text_.size() && text_[i_] != '\n') ++i_;
      return true;
    }
    if (c == ']' || c == '}') {
      if (!open_.empty()) open_.pop_back();
      expect_ = Expect::Other;
      in_key_ = false;
      ++i_;
      return true;
    }
    if (c == ',') {
      if (!open_.empty() && open_.back().bracket == '{') {
        expect_ = Expect::Key;
        in_key_ = false;
      } else if (!open_.empty()) {
        expect_ = Expect::Value;
        value_depth_ = open_.back().depth;
      }
      ++i_;
      return true;
    }
    return false;
  }

  void key() {
    const char c = text_[i_];
    if (!in_key_ && c == '[' && open_.empty()) {
      table_header();
      return;
    }
    if (!in_key_) {
      in_key_ = true;
      key_dots_ = 0;
    }
    if (c == '"' || c == '\'') {
      i_ = skip_string(text_, i_);
      return;
    }
    if (c == '.') ++key_dots_;
    if (c == '=') {
      // Every dotted part before the last names a table.
      in_key_ = false;
      value_depth_ = (open_.empty() ? table_depth_ : open_.back().depth) + key_dots_;
      reach(value_depth_);
      expect_ = Expect::Value;
    }
    ++i_;
  }

  // One level per key part, one more for an array of tables.
  void table_header() {
    const bool array = i_ + 1 < text_.size() && text_[i_ + 1] == '[';
    size_t j = i_ + (array ? 2 : 1);
    size_t dots = 0;
    while (j < text_.size() && text_[j] != '\n' && text_[j] != ']') {
      if (text_[j] == '"' || text_[j] == '\'') {
        j = skip_string(text_, j);
        continue;
      }
      if (text_[j] == '.') ++dots;
      ++j;
    }
    if (j < text_.size() && text_[j] == ']') j += array ? 2 : 1;
    table_depth_ = 1 + (dots + 1) + (array ? 1 : 0);
    reach(table_depth_);
    expect_ = Expect::Other;
    i_ = std::min(j, text_.size());
  }

  void value() {
    const char c = text_[i_];
    if (c == '[' || c == '{') {
      value_depth_ += 1;
      reach(value_depth_);
      open_.push_back({c, value_depth_});
      expect_ = c == '[' ? Expect::Value : Expect::Key;
      in_key_ = false;
      ++i_;
      return;
    }
    if (c == '"' || c == '\'') {
      i_ = skip_string(text_, i_);
    } else {
      size_t j = i_;
      while (j < text_.size() && !ends_bare_value(text_[j])) ++j;
      const std::string_view token = text_.substr(i_, j - i_);
      if (auto wide = wide_integer(token, i_)) out_.wide_integers.push_back(*wide);
      else if (auto huge = wide_float(token, i_)) out_.wide_floats.push_back(*huge);
      i_ = j;
    }
    expect_ = Expect::Other;
  }

  void other() {
    const char c = text_[i_];
    i_ = c == '"' || c == '\'' ? skip_string(text_, i_) : i_ + 1;
  }

  std::string_view text_;
  size_t i_ = 0;
  TomlScan out_;
  std::vector<Open> open_;  // inline tables and arrays around the current position
  size_t table_depth_ = 1;  // the table the last header opened
  size_t value_depth_ = 1;  // the level of the container a value starts in
  Expect expect_ = Expect::Key;
  bool in_key_ = false;
  size_t key_dots_ = 0;
};

}  // namespace

TomlScan scan_toml(std::string_view text) { return TomlScanner(text).run(); }

std::string replace_wide_numbers(std::string_view text, const TomlScan& scan) {
  std::string out(text);
  // No number text that needs replacing is shorter than 5 bytes ("1e309"), so both quotes fit.
  auto replace = [&](size_t offset, size_t length) {
    out[offset] = '"';
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(offset + 1), length - 2, '0');
    out[offset + length - 1] = '"';
  };
  for (const auto& integer : scan.wide_integers) replace(integer.offset, integer.length);
  for (const auto& number : scan.wide_floats) replace(number.offset, number.length);
  return out;
}

}  // namespace aruv
