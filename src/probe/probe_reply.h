#pragma once
// Reading a server's output during a probe: which line answers our request, and the tool names
// of one tools/list page. Pure, so the rules are tested and fuzzed apart from any process.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "secrets/secret_set.h"
#include "util/json.h"
#include "util/result.h"

namespace aruv {

inline constexpr size_t kMaxProbeTools = 256;
inline constexpr size_t kMaxToolNameBytes = 128;

enum class ReplyKind {
  Unrelated,  // log lines, notifications, the server's own requests, answers to other ids
  Answer,     // the response to our request, with its "result" object
  Refused,    // the response to our request, with an "error"
  Invalid,    // the response to our request, without a "result" object
};

struct ProbeReply {
  ReplyKind kind = ReplyKind::Unrelated;
  Json result;  // for Answer
};

// What one output line is to a probe waiting for the response to request `id`.
ProbeReply read_probe_reply(std::string_view line, int id);

// Adds the tool names of one tools/list result to `tools` (secrets hidden, each cut to
// kMaxToolNameBytes, kMaxProbeTools in all); the next page's cursor when there should be one.
// An error when the result has no "tools" array.
Result<std::optional<Json>> read_tool_page(const Json& result, const SecretSet& secrets, std::vector<std::string>& tools);

}  // namespace aruv
