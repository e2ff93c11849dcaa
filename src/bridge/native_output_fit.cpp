#include "bridge/native_output_fit.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "util/limit_text.h"

namespace aruv {
namespace {

constexpr size_t kEllipsisBytes = 3;
constexpr int kMaxRounds = 3;

// The bytes a string's bytes take in the compact text (control characters become escapes).
size_t escaped_size(std::string_view text) {
  size_t size = 0;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
      size += 2;
    } else if (c < 0x20) {
      size += 6;
    } else {
      size += 1;
    }
  }
  return size;
}

// At least the compact text's size: a string's byte may become a six-byte escape.
size_t size_bound(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return 2 + 6 * value.get_ref<const std::string&>().size();
    case Json::value_t::object: {
      size_t size = 2;
      for (const auto& [key, item] : value.items()) size += 4 + 6 * key.size() + size_bound(item);
      return size;
    }
    case Json::value_t::array: {
      size_t size = 2;
      for (const auto& item : value) size += 1 + size_bound(item);
      return size;
    }
    default: return 32;
  }
}

void collect_strings(Json& value, std::vector<std::string*>& out) {
  if (value.is_string()) {
    out.push_back(&value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (auto& item : value) collect_strings(item, out);
  }
}

// Where limit_text cuts `text` for `cap`: the last character boundary at or before it.
size_t cut_point(std::string_view text, size_t cap) {
  size_t at = cap;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

struct Sized {
  std::string* text;
  size_t escaped;
};

// The escaped size of all strings once every one longer than `cap` is cut to it.
size_t size_at(const std::vector<Sized>& strings, size_t cap) {
  size_t size = 0;
  for (const Sized& s : strings) {
    if (s.text->size() <= cap) {
      size += s.escaped;
    } else {
      size += escaped_size(std::string_view(*s.text).substr(0, cut_point(*s.text, cap))) + kEllipsisBytes;
    }
  }
  return size;
}

}  // namespace

bool cut_to_fit(Json& value, size_t limit) {
  if (size_bound(value) <= limit) return true;
  for (int round = 0; round < kMaxRounds; ++round) {
    const size_t size = dump_json(value).size();
    if (size <= limit) return true;
    std::vector<Sized> strings;
    {
      std::vector<std::string*> found;
      collect_strings(value, found);
      for (std::string* text : found) strings.push_back({text, escaped_size(*text)});
    }
    size_t all = 0;
    size_t longest = 0;
    for (const Sized& s : strings) {
      all += s.escaped;
      longest = std::max(longest, s.text->size());
    }
    const size_t fixed = size - std::min(size, all);  // everything but the strings' contents
    // The largest cap at which the whole fits; every string above it is cut to it.
    size_t low = kUncutStringBytes;
    size_t high = longest;
    if (high <= low) return false;
    if (fixed + size_at(strings, low) > limit) {
      high = low;
    } else {
      while (low < high) {
        const size_t mid = low + (high - low + 1) / 2;
        if (fixed + size_at(strings, mid) <= limit) {
          low = mid;
        } else {
          high = mid - 1;
        }
      }
    }
    for (const Sized& s : strings)
      if (s.text->size() > low) *s.text = limit_text(*s.text, low);
  }
  return dump_json(value).size() <= limit;
}

}  // namespace aruv
