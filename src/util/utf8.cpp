#include "util/utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace aruv {
namespace {

// Length of the valid UTF-8 sequence starting at i, or 0 when invalid.
size_t valid_sequence(std::string_view s, size_t i) { return decode_utf8(s, i).length; }

// Length of the run of ASCII bytes starting at i, taken eight bytes at a time: agent output is
// mostly ASCII, and this is on the path of every line an agent prints.
size_t ascii_run(std::string_view s, size_t i) {
  size_t end = i;
  for (uint64_t word; end + 8 <= s.size(); end += 8) {
    std::memcpy(&word, s.data() + end, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (end < s.size() && static_cast<uint8_t>(s[end]) < 0x80) ++end;
  return end - i;
}

// Bytes of the longest start of a valid sequence at i (at least 1) when the sequence there is invalid.
size_t invalid_prefix(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  size_t len;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c >= 0xE0 && c <= 0xEF) len = 3;
  else if (c >= 0xF0 && c <= 0xF4) len = 4;
  else return 1;
  if (c == 0xE0) low = 0xA0;
  if (c == 0xED) high = 0x9F;
  if (c == 0xF0) low = 0x90;
  if (c == 0xF4) high = 0x8F;
  size_t n = 1;
  while (n < len && i + n < s.size()) {
    uint8_t next = b(i + n);
    bool ok = n == 1 ? (next >= low && next <= high) : (next & 0xC0) == 0x80;
    if (!ok) break;
    ++n;
  }
  return n;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    if (size_t ascii = ascii_run(bytes, i)) {
      out.append(bytes.substr(i, ascii));
      i += ascii;
      continue;
    }
    size_t n = valid_sequence(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += invalid_prefix(bytes, i);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (size_t ascii = ascii_run(text, i)) {
      i += ascii;
      continue;
    }
    size_t n = valid_sequence(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

size_t utf8_floor(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  size_t n = max_bytes;
  while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

std::string quote_escaped(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t n = valid_sequence(s, i);
    char c = s[i];
    if (n == 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(static_cast<uint8_t>(c)));
      out += buf;
      ++i;
      continue;
    }
    if (n == 1) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
            out += buf;
          } else {
            out += c;
          }
      }
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out += '"';
  return out;
}

}  // namespace aruv
