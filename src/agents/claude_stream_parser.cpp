/*
 * Translates Claude Code's stream-json output, one line at a time, into events for the extension.
 * parse_claude_line() first tries the quick reader for streamed events, then a full parse that
 * dispatches on the line's "type". TurnParseState links the lines of a turn: it holds text being
 * streamed, whether deltas were seen, and whether a compaction was asked for and reported. Lines
 * must therefore arrive in order with the same state. Text and values taken from a line go through
 * the clipping or hiding helpers with the turn's secrets.
 */
#include "agents/claude_stream_parser.h"

#include "agents/clipping.h"
#include "secrets/known_secrets.h"
#include "util/json_view.h"

namespace aruv {
namespace {

constexpr const char* kCompactedNotice = "Claude context compacted.";
constexpr const char* kNotCompactedNotice = "Claude did not report that it compacted the context.";
constexpr const char* kAgentFailed = "Agent failed";

void add(std::vector<AgentEvent>& events, std::optional<AgentEvent> event) {
  if (event) events.push_back(std::move(*event));
}

// Maps Claude's tool names onto a smaller set: shells become "command_execution" and file edits
// "file_change". An Edit without a string file_path falls through to the general form, which keeps
// the tool's own name and a summary of its input.
AgentEvent tool_event(const Json& item, const SecretSet& secrets) {
  const std::string& name = text_member(item, "name");
  const Json& input = member_or_null(item, "input");
  Json event = {{"type", "tool"}, {"id", clip_copied(secrets, member_or_null(item, "id"))}};
  if (name == "Bash" || name == "PowerShell") {
    event["name"] = "command_execution";
    event["input"] = {{"command", clip_output(secrets, text_member(input, "command"), kToolInputLimit)}};
  } else if ((name == "Edit" || name == "Write" || name == "MultiEdit") && string_member(input, "file_path")) {
    event["name"] = "file_change";
    Json change = {{"path", clip_output(secrets, text_member(input, "file_path"), kToolInputLimit)}, {"kind", "update"}};
    event["input"] = {{"changes", Json::array({std::move(change)})}};
  } else {
    std::string_view bare = name;
    // Only this program's browser tools lose their prefix: "mcp__aruv-browser__click" is shown as
    // "click", while a tool of another server keeps its full name.
    if (bare.starts_with(kBrowserToolPrefix)) bare.remove_prefix(kBrowserToolPrefix.size());
    event["name"] = hide_known_secrets(secrets, bare);
    event["input"] = summarize_input(secrets, input);
  }
  return event;
}

AgentEvent tool_result_event(const Json& item, const SecretSet& secrets) {
  const Json& content = member_or_null(item, "content");
  std::string text;
  // A result's content may be one string or a list of blocks; for the latter the "text" members
  // are gathered with newlines between them.
  if (content.is_string()) {
    text = content.get<std::string>();
  } else {
    text = joined_members(content, "text", '\n');
  }
  // Only a literal true in "is_error" makes "ok" false, so a result without that member counts as
  // successful.
  return {{"type", "tool_result"},
          {"id", clip_copied(secrets, member_or_null(item, "tool_use_id"))},
          {"ok", member_or_null(item, "is_error") != true},
          {"text", clip_text(secrets, text, kToolResultLimit)}};
}

// The failure text of a result line: "result" when it is a string (even empty), else the first
// string of "errors", else "subtype" when it is a string, else a fixed text.
std::string failure_message(const Json& line) {
  if (const std::string* result = string_member(line, "result")) return *result;
  const Json& errors = member_or_null(line, "errors");
  if (errors.is_array()) {
    for (const auto& error : errors)
      if (error.is_string()) return error.get<std::string>();
  }
  if (const std::string* subtype = string_member(line, "subtype")) return *subtype;
  return kAgentFailed;
}

void parse_system(const Json& line, TurnParseState& state, std::vector<AgentEvent>& events) {
  const Json& subtype = member_or_null(line, "subtype");
  if (is_text(subtype, "init")) {
    events.push_back({{"type", "session"},
                      {"id", clip_copied(state.secrets, member_or_null(line, "session_id"))},
                      {"model", clip_copied(state.secrets, member_or_null(line, "model"))}});
  } else if (is_text(subtype, "compact_boundary") && state.compact_requested) {
    // Remembered so that parse_result() does not add a second notice. Without a requested
    // compaction, the boundary line gives no event.
    state.compaction_seen = true;
    events.push_back({{"type", "notice"}, {"text", kCompactedNotice}});
  }
}

void parse_stream_event(const Json& line, TurnParseState& state, std::vector<AgentEvent>& events) {
  const Json& event = member_or_null(line, "event");
  const Json& type = member_or_null(event, "type");
  if (is_text(type, "content_block_delta")) {
    const Json& delta = member_or_null(event, "delta");
    if (!is_text(member_or_null(delta, "type"), "text_delta")) return;
    // Tells parse_assistant() that this text has already gone out in pieces. It is set even when
    // stream_text() yields no event for this delta.
    state.streamed = true;
    add(events, state.stream_text(text_member(delta, "text")));
  } else if (is_text(type, "content_block_stop")) {
    add(events, state.flush_text(TextEnd::Normal));
  }
}

void parse_assistant(const Json& line, TurnParseState& state, std::vector<AgentEvent>& events) {
  // Text still held back from the stream must come out before the tool events of this message, or
  // the order would be wrong.
  add(events, state.flush_text(TextEnd::Normal));
  const Json& content = member_or_null(member_or_null(line, "message"), "content");
  if (content.is_array()) {
    // Text blocks count only when nothing was streamed, since the complete message repeats the
    // streamed deltas. Tool calls are taken from here in either case.
    for (const auto& item : content) {
      const Json& type = member_or_null(item, "type");
      if (is_text(type, "tool_use")) {
        events.push_back(tool_event(item, state.secrets));
      } else if (is_text(type, "text") && !state.streamed) {
        events.push_back(
            {{"type", "text"}, {"text", clip_text(state.secrets, text_member(item, "text"), kAssistantTextLimit)}});
      }
    }
  }
  // Cleared for the next message, whose text would otherwise be dropped if it came without deltas.
  state.streamed = false;
}

void parse_user(const Json& line, TurnParseState& state, std::vector<AgentEvent>& events) {
  const Json& content = member_or_null(member_or_null(line, "message"), "content");
  if (!content.is_array()) return;
  for (const auto& item : content)
    if (is_text(member_or_null(item, "type"), "tool_result")) events.push_back(tool_result_event(item, state.secrets));
}

void parse_result(const Json& line, TurnParseState& state, std::vector<AgentEvent>& events) {
  // Both signs must agree: a line with "is_error" false but a subtype other than "success" is
  // still a failure.
  const bool ok = member_or_null(line, "is_error") != true && is_text(member_or_null(line, "subtype"), "success");
  // The flush comes first so that remaining text precedes the error or notice; the end kind tells
  // the state whether the turn finished properly.
  add(events, state.flush_text(ok ? TextEnd::Normal : TextEnd::Abnormal));
  if (!ok) {
    events.push_back({{"type", "error"}, {"message", clip_text(state.secrets, failure_message(line), kMessageLimit)}});
  } else if (state.compact_requested && !state.compaction_seen) {
    const std::string* result = string_member(line, "result");
    // Reached when a requested compaction ended well but no boundary line was seen. The CLI's own
    // result text then explains why, unless it is missing or blank.
    std::string_view notice = result && !trim(*result).empty() ? std::string_view(*result) : kNotCompactedNotice;
    events.push_back({{"type", "notice"}, {"text", clip_text(state.secrets, notice, kMessageLimit)}});
  }
  // Closes the events of each result line, after a failure too, so "done" follows any "error" or
  // "notice".
  events.push_back({{"type", "done"},
                    {"ok", ok},
                    {"cost", clip_copied(state.secrets, member_or_null(line, "total_cost_usd"))},
                    {"ms", clip_copied(state.secrets, member_or_null(line, "duration_ms"))},
                    {"session", clip_copied(state.secrets, member_or_null(line, "session_id"))}});
}

// Nearly every line is a streamed event. The slice reader takes those without the allocations
// of a full parse; a line it does not take (another type, or spelt in a way it leaves to the
// full parser) gives false and goes the full way, to the same events.
bool parse_stream_event_view(std::string_view line, TurnParseState& state, std::vector<AgentEvent>& events) {
  auto view = read_json_view(line);
  // False may be returned only before state is touched, as here and at the type check below;
  // otherwise the full parser would apply the same delta a second time.
  if (!view || view->kind != JsonView::Kind::Object) return false;
  // A string token is its text in quotes when it needs no escapes, as these names do not.
  auto is_name = [](const JsonView* value, std::string_view quoted) { return value && value->token == quoted; };
  if (!is_name(view->find("type"), R"("stream_event")")) return false;
  const JsonView* event = view->find("event");
  const JsonView* type = event ? event->find("type") : nullptr;
  if (is_name(type, R"("content_block_delta")")) {
    // A matched type implies that event is not null, so it needs no check of its own.
    const JsonView* delta = event->find("delta");
    // Deltas of other kinds are taken too: true with no events spares them a full parse that would
    // also yield nothing.
    if (!delta || !is_name(delta->find("type"), R"("text_delta")")) return true;
    state.streamed = true;
    const JsonView* text = delta->find("text");
    add(events, state.stream_text(text ? text->string_value() : std::string()));
  } else if (is_name(type, R"("content_block_stop")")) {
    add(events, state.flush_text(TextEnd::Normal));
  }
  return true;
}

}  // namespace

std::vector<AgentEvent> parse_claude_line(std::string_view line, TurnParseState& state) {
  std::vector<AgentEvent> events;
  // True means the line was dealt with, even when events is empty, so the result must not be
  // judged by its size.
  if (parse_stream_event_view(line, state, events)) return events;
  auto parsed = parse_json(line);
  // Blank lines, broken JSON and values that are not objects end here with no events and the state
  // unchanged.
  if (!parsed.ok() || !parsed->is_object()) return events;
  const Json& value = *parsed;
  const Json& type = member_or_null(value, "type");
  if (is_text(type, "system")) parse_system(value, state, events);
  else if (is_text(type, "stream_event")) parse_stream_event(value, state, events);
  else if (is_text(type, "assistant")) parse_assistant(value, state, events);
  else if (is_text(type, "user")) parse_user(value, state, events);
  else if (is_text(type, "result")) parse_result(value, state, events);
  return events;
}

}  // namespace aruv
