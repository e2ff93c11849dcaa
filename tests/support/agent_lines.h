#pragma once
// Helpers for the tests of the agent output parsers and the parse state they share.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "agents/turn_parse_state.h"
#include "secrets/secret_set.h"
#include "util/json.h"

namespace aruv::testing {

inline SecretSet secrets_of(std::initializer_list<const char*> values) {
  SecretSet set;
  for (const char* v : values) set.insert(v);
  return set;
}

// Every event that `parse` gives for the lines, in order, as one JSON array.
template <typename Parse>
Json parse_lines(Parse parse, const std::vector<std::string>& lines, TurnParseState& state) {
  Json events = Json::array();
  for (const auto& line : lines)
    for (auto& event : parse(line, state)) events.push_back(std::move(event));
  return events;
}

}  // namespace aruv::testing
