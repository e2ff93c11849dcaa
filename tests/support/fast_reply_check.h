#pragma once
// The fast reply path must agree with the full parse in every case: shared by the unit tests
// and the fuzz target. Each function returns an empty string when all is well, else what differs.
#include <string>
#include <string_view>

#include "bridge/browser_bridge.h"
#include "util/json.h"
#include "util/json_view.h"

namespace aruv::testing {

inline bool has_float_or_depth_over(const Json& value, int depth_left) {
  if (depth_left < 0) return true;
  if (value.is_number_float()) return true;
  if (value.is_structured()) {
    for (const Json& item : value) {
      if (has_float_or_depth_over(item, depth_left - 1)) return true;
    }
  }
  return false;
}

// The strings of an accepted view decode to the parser's values (members in key order on both sides).
inline bool strings_agree(const JsonView& view, const Json& value) {
  switch (view.kind) {
    case JsonView::Kind::String:
      return value.is_string() && view.string_value() == value.get_ref<const std::string&>();
    case JsonView::Kind::Object: {
      if (!value.is_object() || value.size() != view.members.size()) return false;
      size_t i = 0;
      for (const auto& [key, item] : value.items())
        if (view.members[i].key != key || !strings_agree(view.members[i++].value, item)) return false;
      return true;
    }
    case JsonView::Kind::Array: {
      if (!value.is_array() || value.size() != view.items.size()) return false;
      for (size_t i = 0; i < view.items.size(); ++i)
        if (!strings_agree(view.items[i], value[i])) return false;
      return true;
    }
    default:
      return view.string_value().empty();
  }
}

// Whatever the fast reader accepts, the full parser accepts too, prints identically and reads
// the same strings; and
// every compact text we print (without fractions, not too deep) is accepted and kept as is.
inline std::string json_view_mismatch(std::string_view text) {
  auto parsed = parse_json(text);
  if (auto view = read_json_view(text)) {
    if (!parsed) return "fast reader accepted what the parser refuses: " + parsed.error().message;
    std::string fast;
    view->append_compact(fast);
    std::string slow = dump_json(*parsed);
    if (fast != slow) return "fast text " + fast + " differs from " + slow;
    if (!strings_agree(*view, *parsed)) return "fast reader decodes strings of " + slow + " differently";
  }
  if (parsed && !has_float_or_depth_over(*parsed, 255)) {
    std::string compact = dump_json(*parsed);
    auto view = read_json_view(compact);
    if (!view) return "fast reader refused compact text " + compact;
    std::string again;
    view->append_compact(again);
    if (again != compact) return "compact text " + compact + " came back as " + again;
  }
  return {};
}

// A frame the fast path takes yields the reply the dispatcher's full path would deliver.
inline std::string fast_reply_mismatch(std::string_view frame) {
  auto fast = read_fast_reply(frame);
  if (!fast) return {};
  auto parsed = parse_json(frame);
  if (!parsed) return "fast path took an unparsable frame: " + parsed.error().message;
  if (!parsed->is_object() || parsed->contains("type")) return "fast path took a frame the dispatcher routes";
  auto slow = reply_from_message(*parsed);
  if (!slow) return "fast path took a frame the full path refuses: " + slow.error().message;
  if (slow->id != fast->id) return "ids differ: " + std::to_string(fast->id) + " vs " + std::to_string(slow->id);
  if (slow->result != fast->result) return "results differ: " + fast->result + " vs " + slow->result;
  return {};
}

}  // namespace aruv::testing
