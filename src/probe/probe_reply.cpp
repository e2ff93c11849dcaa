/*
 * Sorts a server's output lines into replies to one request and other traffic, then gathers tool
 * names from the result of a tools/list reply. The caller passes the same tools vector for each
 * page and asks again while a cursor comes back.
 */
#include "probe/probe_reply.h"

#include "secrets/known_secrets.h"
#include "util/limit_text.h"

namespace aruv {

namespace {

// Server lines are bounded by the probe's 4 MiB output cap; nesting is bounded like all outside JSON.
constexpr size_t kMaxLineValues = 1'000'000;

}  // namespace

ProbeReply read_probe_reply(std::string_view line, int id) {
  auto message = parse_json(line, kMaxLineValues);
  if (!message || !message->is_object()) return {};
  const Json* message_id = member(*message, "id");
  uint64_t number = 0;
  if (!message_id || !as_u64(*message_id, number) || number != static_cast<uint64_t>(id)) return {};
  // Each side numbers its own requests, so a matching id alone does not prove a reply.
  if (member(*message, "method")) return {};  // the server's own request or notification
  // Tested before the result, so a message carrying both counts as Refused.
  if (member(*message, "error")) return {ReplyKind::Refused, {}};
  const Json* result = member(*message, "result");
  if (!result || !result->is_object()) return {ReplyKind::Invalid, {}};
  return {ReplyKind::Answer, *result};
}

Result<std::optional<Json>> read_tool_page(const Json& result, const SecretSet& secrets, std::vector<std::string>& tools) {
  const Json* listed = member(result, "tools");
  if (!listed || !listed->is_array()) return make_error("The server returned an invalid tool list.");
  for (const Json& tool : *listed) {
    // The limit spans pages: with 250 names already held, this page adds at most 6.
    if (tools.size() >= kMaxProbeTools) break;
    const Json* name = member(tool, "name");
    if (!name || !name->is_string()) continue;
    // Secrets are hidden before cutting, since one cut in half would no longer match.
    tools.push_back(limit_text(hide_known_secrets(secrets, name->get<std::string>()), kMaxToolNameBytes));
  }
  const Json* next = member(result, "nextCursor");
  // A full list drops the cursor, which ends the paging.
  if (!next || !next->is_string() || tools.size() >= kMaxProbeTools) return std::optional<Json>();
  return std::optional<Json>(*next);
}

}  // namespace aruv
