// Feeds arbitrary texts to the Cursor model id parser and the listing reader. It fails when
// - an id without an effort is not its own model name, or an entry does not keep its id,
// - an effort is not one of the words the parser knows,
// - a model name is not the id with "-" + effort taken out (before any "-thinking"/"-fast"),
// - a listing's group holds an id that is not valid, or variants out of effort order,
// - a model resolves, without an effort, to an id its group does not hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agents/cursor_models.h"

namespace {

using namespace aruv;

[[noreturn]] void fail(const char* what, std::string_view id) {
  std::fprintf(stderr, "model_id_fuzz: %s for \"%.*s\"\n", what, static_cast<int>(id.size()), id.data());
  std::abort();
}

bool known_effort(std::string_view word) {
  for (std::string_view known : {"none", "minimal", "low", "medium", "high", "xhigh", "extra-high", "max"})
    if (word == known) return true;
  return false;
}

bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'))
      return false;
  return id[0] != '-' && id[0] != '.' && id[0] != '_';
}

void check_entry(std::string_view id) {
  const CursorModelEntry entry = parse_cursor_model_id(id);
  if (entry.id != id) fail("the id was not kept", id);
  if (!entry.effort) {
    if (entry.name != id) fail("a plain id is not its own name", id);
    return;
  }
  if (!known_effort(*entry.effort)) fail("an unknown effort", id);
  // Putting "-" + effort back in front of the suffix gives the id again.
  std::string_view suffix;
  for (std::string_view candidate : {"-thinking-fast", "-thinking", "-fast"}) {
    if (std::string_view(entry.name).ends_with(candidate) && id.ends_with(candidate)) {
      suffix = candidate;
      break;
    }
  }
  const std::string base = entry.name.substr(0, entry.name.size() - suffix.size());
  if (base + "-" + *entry.effort + std::string(suffix) != id) fail("the name does not rebuild the id", id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_entry(text);
  const auto groups = parse_cursor_models_output(text);
  for (const auto& group : groups) {
    if (group.plain_id && !valid_id(*group.plain_id)) fail("an invalid plain id", *group.plain_id);
    int last_rank = -1;
    for (const auto& [effort, id] : group.variants) {
      if (!valid_id(id)) fail("an invalid variant id", id);
      check_entry(id);
      if (effort_rank(effort) < last_rank) fail("variants out of order", id);
      last_rank = effort_rank(effort);
    }
    const std::string resolved = resolve_cursor_model(groups, group.name, std::nullopt);
    bool held = group.plain_id == resolved;
    for (const auto& variant : group.variants) held = held || variant.second == resolved;
    if (!held) fail("resolved to an id outside the group", resolved);
  }
  return 0;
}
