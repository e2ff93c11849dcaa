/*
 * Parses one environment reference at a given offset and reports its extent, name and fallback
 * without looking up the variable.
 */
#include "util/env_ref.h"

#include "util/text.h"

namespace aruv {
namespace {

bool is_identifier(std::string_view name) {
  if (name.empty() || is_ascii_digit(name[0])) return false;
  for (char c : name) {
    if (!is_ascii_alnum(c) && c != '_') return false;
  }
  return true;
}

}  // namespace

std::optional<EnvRef> env_ref_at(std::string_view text, size_t at) {
  if (text.compare(at, 2, "${") != 0) return std::nullopt;
  const size_t close = text.find('}', at + 2);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inner = text.substr(at + 2, close - at - 2);
  if (inner.substr(0, 4) == "env:") inner.remove_prefix(4);
  EnvRef ref;
  ref.begin = at;
  ref.end = close + 1;
  // Splits at the first ":-": "${A:-b:-c}" has the name A and the fallback "b:-c". "${A:-}" has an
  // empty fallback, which differs from none.
  if (size_t split = inner.find(":-"); split != std::string_view::npos) {
    ref.name = std::string(inner.substr(0, split));
    ref.fallback = std::string(inner.substr(split + 2));
  } else {
    ref.name = std::string(inner);
  }
  ref.is_identifier = is_identifier(ref.name);
  return ref;
}

size_t skip_env_ref(std::string_view text, size_t at) {
  // The bounds test comes first because compare() in env_ref_at() throws for an offset past the
  // end.
  if (at >= text.size() || text[at] != '$') return at;
  auto ref = env_ref_at(text, at);
  return ref && ref->is_identifier ? ref->end : at;
}

}  // namespace aruv
