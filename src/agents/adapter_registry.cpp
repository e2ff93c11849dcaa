/*
 * Keeps one constant adapter object per agent CLI in a fixed array; listing, lookup by id and the
 * capability report all walk that array, so an adapter that is not in it is invisible to all
 * three.
 */
#include "agents/adapter_registry.h"

#include <array>

#include "agents/claude_adapter.h"
#include "agents/codex_adapter.h"
#include "agents/cursor_adapter.h"
#include "platform/program_lookup.h"

namespace aruv {
namespace {

const ClaudeAdapter kClaude;
const CodexAdapter kCodex;
const CursorAdapter kCursor;

// A size larger than the list would leave null pointers, which the loops below dereference.
const std::array<const AgentAdapter*, 3> kListed = {&kClaude, &kCodex, &kCursor};

}  // namespace

std::span<const AgentAdapter* const> listed_adapters() { return kListed; }

const AgentAdapter* find_adapter(std::string_view id) {
  for (const AgentAdapter* adapter : kListed)
    if (adapter->id() == id) return adapter;
  return nullptr;
}

Json agent_capabilities(ProcessPool& pool) {
  Json list = Json::array();
  for (const AgentAdapter* adapter : kListed)
    list.push_back(agent_capability(*adapter, platform::find_program(adapter->program()).has_value(), pool));
  return list;
}

}  // namespace aruv
