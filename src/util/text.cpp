/*
 * Compares, folds, trims and splits text byte by byte, without decoding it into characters. Case
 * folding touches ASCII letters only, so other UTF-8 bytes pass through unchanged. The trimming
 * and splitting functions rest on two probes, whitespace_at looking forward and whitespace_before
 * looking backward, which return a byte length so that callers can step over multi-byte spaces.
 * Trimmed texts and words are views into the caller's buffer, which must outlive them.
 */
#include "util/text.h"

namespace aruv {

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool istarts_with_ascii(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

// The size test comes first because text.size() - suffix.size() would wrap around for a longer
// suffix, and substr would throw.
bool iends_with_ascii(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && iequals_ascii(text.substr(text.size() - suffix.size()), suffix);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

namespace {

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Multi-byte White_Space characters in UTF-8.
bool is_wide_space(std::string_view s) {
  // Plain char may be signed, and a negative value would never equal constants such as 0xC2.
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.size() == 2) return b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0);
  if (s.size() != 3) return false;
  if (b(0) == 0xE1) return b(1) == 0x9A && b(2) == 0x80;
  if (b(0) == 0xE3) return b(1) == 0x80 && b(2) == 0x80;
  if (b(0) != 0xE2) return false;
  if (b(1) == 0x80) return (b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF;
  return b(1) == 0x81 && b(2) == 0x9F;
}

}  // namespace

size_t whitespace_at(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  if (is_ascii_space(static_cast<unsigned char>(text[at]))) return 1;
  for (size_t n : {size_t{2}, size_t{3}})
    if (at + n <= text.size() && is_wide_space(text.substr(at, n))) return n;
  return 0;
}

size_t whitespace_before(std::string_view text, size_t end) {
  if (end == 0 || end > text.size()) return 0;
  if (is_ascii_space(static_cast<unsigned char>(text[end - 1]))) return 1;
  for (size_t n : {size_t{2}, size_t{3}})
    if (end >= n && is_wide_space(text.substr(end - n, n))) return n;
  return 0;
}

// Stepping one byte at a time cannot match inside a valid character: the wide spaces start with
// 0xC2 or 0xE1 to 0xE3, which are never continuation bytes.
bool contains_whitespace(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (whitespace_at(text, i)) return true;
  return false;
}

std::string_view trim_start(std::string_view text) {
  size_t i = 0;
  while (size_t n = whitespace_at(text, i)) i += n;
  return text.substr(i);
}

std::string_view trim(std::string_view text) {
  text = trim_start(text);
  // For text that is all whitespace, end is already 0 here and whitespace_before returns 0, so the
  // loop stops.
  size_t end = text.size();
  while (size_t n = whitespace_before(text, end)) end -= n;
  return text.substr(0, end);
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0, start = 0;
  while (i < text.size()) {
    if (size_t n = whitespace_at(text, i)) {
      // With "a  b", the first space yields "a" and moves start to 2; at the second, i equals
      // start, so no empty word is added. The final "b" has no space after it and is added after
      // the loop.
      if (i > start) words.push_back(text.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) words.push_back(text.substr(start));
  return words;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes the highest digit first: 0xA5 with two digits shifts by 4 for 'a', then by 0 for '5'.
// digits must not exceed 16, as a shift of 64 or more is undefined.
void append_hex(std::string& out, uint64_t value, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

std::string hex_encode(const unsigned char* bytes, size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) append_hex(out, bytes[i], 2);
  return out;
}

}  // namespace aruv
