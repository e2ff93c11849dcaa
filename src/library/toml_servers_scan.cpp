#include "library/toml_servers_scan.h"

#include <algorithm>
#include <limits>

namespace aruv {
namespace {

// Longer integer texts go past what the reader keeps of a value while it reads it.
constexpr size_t kMaxReaderIntegerText = 64;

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
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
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
  if (!overflow && token.size() <= kMaxReaderIntegerText) return std::nullopt;
  if (!overflow) {
    out.value = negative ? (value == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value))
                         : static_cast<int64_t>(value);
  }
  return out;
}

}  // namespace

TomlScan scan_toml(std::string_view text) {
  enum class Expect { Key, Value, Other };
  struct Open {
    char bracket;
    size_t depth;
  };
  TomlScan out;
  std::vector<Open> open;  // inline tables and arrays around the current position
  size_t table_depth = 1;  // the table the last header opened
  size_t value_depth = 1;  // the level of the container a value starts in
  Expect expect = Expect::Key;
  bool in_key = false;
  size_t key_dots = 0;
  auto reach = [&](size_t depth) { out.depth = std::max(out.depth, depth); };

  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      if (open.empty()) {
        expect = Expect::Key;
        in_key = false;
      }
      ++i;
      continue;
    }
    if (is_blank(c)) {
      ++i;
      continue;
    }
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == ']' || c == '}') {
      if (!open.empty()) open.pop_back();
      expect = Expect::Other;
      in_key = false;
      ++i;
      continue;
    }
    if (c == ',') {
      if (!open.empty() && open.back().bracket == '{') {
        expect = Expect::Key;
        in_key = false;
      } else if (!open.empty()) {
        expect = Expect::Value;
        value_depth = open.back().depth;
      }
      ++i;
      continue;
    }
    switch (expect) {
      case Expect::Key:
        if (!in_key && c == '[' && open.empty()) {
          // A table header: one level per key part, one more for an array of tables.
          const bool array = i + 1 < text.size() && text[i + 1] == '[';
          size_t j = i + (array ? 2 : 1);
          size_t dots = 0;
          while (j < text.size() && text[j] != '\n' && text[j] != ']') {
            if (text[j] == '"' || text[j] == '\'') {
              j = skip_string(text, j);
              continue;
            }
            if (text[j] == '.') ++dots;
            ++j;
          }
          if (j < text.size() && text[j] == ']') j += array ? 2 : 1;
          table_depth = 1 + (dots + 1) + (array ? 1 : 0);
          reach(table_depth);
          expect = Expect::Other;
          i = std::min(j, text.size());
          continue;
        }
        if (!in_key) {
          in_key = true;
          key_dots = 0;
        }
        if (c == '"' || c == '\'') {
          i = skip_string(text, i);
          continue;
        }
        if (c == '.') ++key_dots;
        if (c == '=') {
          // Every dotted part before the last names a table.
          in_key = false;
          value_depth = (open.empty() ? table_depth : open.back().depth) + key_dots;
          reach(value_depth);
          expect = Expect::Value;
        }
        ++i;
        continue;
      case Expect::Value:
        if (c == '[' || c == '{') {
          value_depth += 1;
          reach(value_depth);
          open.push_back({c, value_depth});
          expect = c == '[' ? Expect::Value : Expect::Key;
          in_key = false;
          ++i;
          continue;
        }
        if (c == '"' || c == '\'') {
          i = skip_string(text, i);
        } else {
          size_t j = i;
          while (j < text.size() && !ends_bare_value(text[j])) ++j;
          if (auto wide = wide_integer(text.substr(i, j - i), i)) out.wide_integers.push_back(*wide);
          i = j;
        }
        expect = Expect::Other;
        continue;
      case Expect::Other:
        if (c == '"' || c == '\'') {
          i = skip_string(text, i);
        } else {
          ++i;
        }
        continue;
    }
  }
  return out;
}

std::string replace_wide_integers(std::string_view text, const std::vector<TomlWideInteger>& wide) {
  std::string out(text);
  for (const auto& integer : wide) {
    // No integer text that needs replacing is shorter than 18 bytes, so both quotes fit.
    out[integer.offset] = '"';
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(integer.offset + 1), integer.length - 2, '0');
    out[integer.offset + integer.length - 1] = '"';
  }
  return out;
}

}  // namespace aruv
