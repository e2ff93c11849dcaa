/*
 * Turns each JSON line from Codex into zero or more chat events. The line's type selects the
 * branch, and item lines go on to parse_item, which tells MCP calls, local tools and assistant
 * messages apart. Two things in TurnParseState link separate lines: the start time, used for the
 * turn's duration, and the set of announced local tools, which gives each result a preceding tool
 * event. One state must therefore serve all lines of a turn, in output order. Text taken from
 * Codex is redacted and cut before it enters an event.
 */
#include "agents/codex_event_parser.h"

#include <chrono>

#include "agents/clipping.h"

namespace aruv {
namespace {

constexpr const char* kAgentFailed = "Agent failed";
constexpr size_t kMaxListedChanges = 32;

// The holder is the object with the message in it: the line itself for "error", its "error" member
// for "turn.failed". Without a message the fixed text is shown.
std::string failure_text(const Json& holder, const SecretSet& secrets) {
  const std::string* message = string_member(holder, "message");
  return clip_text(secrets, message ? std::string_view(*message) : kAgentFailed, kMessageLimit);
}

// The input shown for a shell command or a file change.
Json local_tool_input(const Json& item, bool command, const SecretSet& secrets) {
  if (command) return {{"command", clip_output(secrets, text_member(item, "command"), kToolInputLimit)}};
  Json changes = Json::array();
  const Json& listed = member_or_null(item, "changes");
  if (listed.is_array()) {
    size_t seen = 0;
    for (const auto& change : listed) {
      // Counts entries looked at, not entries shown. Of 40 changes the last 8 are dropped, and if
      // 2 of the first 32 have no path, 30 are listed.
      if (seen++ == kMaxListedChanges) break;
      const std::string* path = string_member(change, "path");
      if (!path) continue;
      changes.push_back({{"path", clip_output(secrets, *path, kToolInputLimit)},
                         {"kind", clip_output(secrets, text_member(change, "kind"), kToolInputLimit)}});
    }
  }
  return {{"changes", std::move(changes)}};
}

// The name needs no cutting: parse_item calls this only for "command_execution" and "file_change".
AgentEvent local_tool_event(const Json& item, const std::string& id, const std::string& type, const SecretSet& secrets) {
  return {{"type", "tool"}, {"id", clip_text(secrets, id, kCopiedTextLimit)}, {"name", type}, {"input", local_tool_input(item, type == "command_execution", secrets)}};
}

AgentEvent local_tool_result(const Json& item, const std::string& id, const std::string& type, const SecretSet& secrets) {
  const bool command = type == "command_execution";
  const Json& exit_code = member_or_null(item, "exit_code");
  bool ok = is_text(member_or_null(item, "status"), "completed");
  // A command must also have ended with the integer 0. Status "completed" with exit code 1 is not
  // ok, nor is one with the exit code missing; a file change is judged by its status alone.
  if (command) ok = ok && exit_code.is_number_integer() && exit_code.get<int64_t>() == 0;
  AgentEvent event = {{"type", "tool_result"},
                      {"id", clip_text(secrets, id, kCopiedTextLimit)},
                      {"ok", ok},
                      {"text", clip_output(secrets, text_member(item, "aggregated_output"), kToolResultLimit)},
                      {"input", local_tool_input(item, command, secrets)}};
  // Set for commands even when Codex gave no exit code; the value is then null.
  if (command) event["exitCode"] = clip_copied(secrets, exit_code);
  return event;
}

// Unlike a local tool's id, this one is copied as whatever JSON value it is, so a missing id gives
// a null and the event is still sent.
AgentEvent mcp_tool_event(const Json& item, const SecretSet& secrets) {
  const Json& tool = member_or_null(item, "tool");
  return {{"type", "tool"},
          {"id", clip_copied(secrets, member_or_null(item, "id"))},
          {"name", clip_copied(secrets, tool)},
          {"input", summarize_input(secrets, member_or_null(item, "arguments"))}};
}

AgentEvent mcp_tool_result(const Json& item, const SecretSet& secrets) {
  const Json& result = member_or_null(item, "result");
  // Both spellings of the flag count. Either one makes the result not ok, even when the item's
  // status is "completed".
  const bool failed = member_or_null(result, "isError") == true || member_or_null(result, "is_error") == true;
  std::string text;
  // An error message takes precedence over the result's content, whose text parts are otherwise
  // joined with newlines.
  if (const std::string* message = string_member(member_or_null(item, "error"), "message")) {
    text = *message;
  } else {
    text = joined_members(member_or_null(result, "content"), "text", '\n');
  }
  return {{"type", "tool_result"},
          {"id", clip_copied(secrets, member_or_null(item, "id"))},
          {"ok", is_text(member_or_null(item, "status"), "completed") && !failed},
          {"text", clip_text(secrets, text, kToolResultLimit)}};
}

void parse_item(const Json& line, bool completed, TurnParseState& state, std::vector<AgentEvent>& events) {
  const Json& item = member_or_null(line, "item");
  const std::string& type = text_member(item, "type");
  if (type == "mcp_tool_call") {
    // MCP calls are not tracked in announced_tools, so a completion without an earlier start gives
    // a result alone.
    events.push_back(completed ? mcp_tool_result(item, state.secrets) : mcp_tool_event(item, state.secrets));
  } else if (type == "command_execution" || type == "file_change") {
    const std::string* id = string_member(item, "id");
    // Without a string id, start and completion could not be paired, so the item gives no event.
    if (!id) return;
    if (!completed) {
      // The insert reports whether the id was new, so a repeated start for the same id is not
      // shown twice.
      if (state.announced_tools.insert(tool_key(*id)).second) events.push_back(local_tool_event(item, *id, type, state.secrets));
      return;
    }
    // Codex may report a quick command only once it has finished.
    if (state.announced_tools.erase(tool_key(*id)) == 0) events.push_back(local_tool_event(item, *id, type, state.secrets));
    // By now the id has been erased from the set, so it can be announced again if Codex reuses it.
    events.push_back(local_tool_result(item, *id, type, state.secrets));
  } else if (type == "agent_message" && completed) {
    events.push_back({{"type", "text"}, {"text", clip_text(state.secrets, text_member(item, "text"), kAssistantTextLimit)}});
  }
}

}  // namespace

std::vector<AgentEvent> parse_codex_line(std::string_view line, TurnParseState& state) {
  std::vector<AgentEvent> events;
  auto parsed = parse_json(line);
  if (!parsed.ok() || !parsed->is_object()) return events;
  const Json& value = *parsed;
  const std::string& type = text_member(value, "type");
  if (type == "thread.started") {
    // Kept for "turn.completed", which measures from here; a steady clock is unaffected by changes
    // to the system time.
    state.started_at = std::chrono::steady_clock::now();
    events.push_back({{"type", "session"}, {"id", clip_copied(state.secrets, member_or_null(value, "thread_id"))}});
  } else if (type == "error") {
    events.push_back({{"type", "error"}, {"message", failure_text(value, state.secrets)}});
  } else if (type == "turn.failed") {
    events.push_back({{"type", "error"}, {"message", failure_text(member_or_null(value, "error"), state.secrets)}});
    // Must follow the error, so that the reason is shown before the turn ends. A plain "error"
    // line gives no "done".
    events.push_back({{"type", "done"}, {"ok", false}});
  } else if (type == "turn.completed") {
    // Stays null when no "thread.started" line was seen, rather than reporting a made-up duration.
    Json ms = nullptr;
    if (state.started_at) {
      auto elapsed = std::chrono::steady_clock::now() - *state.started_at;
      ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    }
    events.push_back({{"type", "done"}, {"ok", true}, {"ms", ms}});
  } else if (type == "item.started" || type == "item.completed") {
    parse_item(value, type == "item.completed", state, events);
  }
  return events;
}

}  // namespace aruv
