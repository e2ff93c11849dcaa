/*
 * Turns the JSON lines Cursor prints during a turn into agent events: none, one or several for a
 * line. parse_cursor_line picks a handler by the line's type, and the handlers append to one list
 * in the order the events are to be seen. What has to last from line to line, the text streamed so
 * far and the tools already announced, lives in TurnParseState, so a turn's lines must come in
 * order and with the same state.
 */
#include "agents/cursor_stream_parser.h"

#include "agents/clipping.h"
#include "secrets/known_secrets.h"

namespace aruv {
namespace {

constexpr std::string_view kAgentFailed = "Agent failed";
constexpr std::string_view kToolCallSuffix = "ToolCall";
constexpr std::string_view kPluginPrefix = "plugin-";

void add(std::vector<AgentEvent>& events, std::optional<AgentEvent> event) {
  if (event) events.push_back(std::move(*event));
}

// For the pieces "Hel" and "lo" followed by "Hello", the first two are streamed and the third
// matches the collected text, so it ends the message instead of being sent again. After a single
// piece a repeat counts as a new piece, since "ha" and "ha" may spell "haha".
void parse_assistant(const Json& line, TurnParseState& state, std::vector<AgentEvent>& events) {
  std::string text;
  const Json& content = member_or_null(member_or_null(line, "message"), "content");
  if (content.is_array())
    for (const auto& element : content) text += text_member(element, "text");
  // A piece carries a timestamp but no model call id; a line without that combination is taken as
  // a whole message.
  const bool partial = member(line, "timestamp_ms") && !member(line, "model_call_id");
  // After two or more pieces, a partial line that repeats everything so far is the whole message.
  if (partial && !(state.partial_count > 1 && state.partial_text.matches(text))) {
    ++state.partial_count;
    state.partial_text.append(text);
    add(events, state.stream_text(text));
    return;
  }
  // Nothing was streamed, so the whole text has yet to be sent.
  if (state.partial_count == 0) {
    if (!text.empty()) events.push_back({{"type", "text"}, {"text", clip_text(state.secrets, text, kAssistantTextLimit)}});
    return;
  }
  // The text went out in pieces already, so this line's copy is dropped. The reset lets the next
  // message start from nothing.
  add(events, state.flush_text(TextEnd::Normal));
  state.partial_text.clear();
  state.partial_count = 0;
}

void parse_result(const Json& line, TurnParseState& state, std::vector<AgentEvent>& events) {
  // A missing is_error counts as no error, but a missing subtype counts as failure.
  const bool ok = member_or_null(line, "is_error") != true && is_text(member_or_null(line, "subtype"), "success");
  add(events, state.flush_text(ok ? TextEnd::Normal : TextEnd::Abnormal));
  state.partial_text.clear();
  state.partial_count = 0;
  if (!ok) {
    std::string_view message = kAgentFailed;
    if (const std::string* result = string_member(line, "result")) message = *result;
    else if (const std::string* subtype = string_member(line, "subtype")) message = *subtype;
    events.push_back({{"type", "error"}, {"message", clip_text(state.secrets, message, kMessageLimit)}});
  }
  events.push_back({{"type", "done"},
                    {"ok", ok},
                    {"ms", clip_copied(state.secrets, member_or_null(line, "duration_ms"))},
                    {"session", clip_copied(state.secrets, member_or_null(line, "session_id"))}});
}

// Cursor names a plugin's server "plugin-" + plugin + "-" + server.
bool is_browser_provider(std::string_view provider) {
  // The size check keeps the index before the name in range, and the dash required there rules out
  // a longer word that merely ends in the same letters.
  return provider.starts_with(kPluginPrefix) && provider.size() > kBrowserServerName.size() &&
         provider.ends_with(kBrowserServerName) && provider[provider.size() - kBrowserServerName.size() - 1] == '-';
}

AgentEvent tool_event(const std::string& id, std::string_view kind, const Json& args, const SecretSet& secrets) {
  AgentEvent event = {{"type", "tool"}, {"id", clip_text(secrets, id, kCopiedTextLimit)}};
  if (kind == "mcpToolCall") {
    const std::string& tool_name = string_member(args, "toolName") ? text_member(args, "toolName") : text_member(args, "name");
    const std::string& provider = text_member(args, "providerIdentifier");
    // Tools of our own server keep their bare name; "read" from a provider "files" becomes
    // "mcp__files__read".
    const std::string name = is_browser_provider(provider) ? tool_name : "mcp__" + provider + "__" + tool_name;
    event["name"] = hide_known_secrets(secrets, name);
    event["input"] = summarize_input(secrets, member_or_null(args, "args"));
  } else if (kind == "shellToolCall") {
    event["name"] = "command_execution";
    event["input"] = {{"command", clip_output(secrets, text_member(args, "command"), kToolInputLimit)}};
  } else if (kind == "editToolCall" || kind == "deleteToolCall") {
    event["name"] = "file_change";
    Json change = {{"path", clip_output(secrets, text_member(args, "path"), kToolInputLimit)},
                   {"kind", kind == "editToolCall" ? "update" : "delete"}};
    event["input"] = {{"changes", Json::array({std::move(change)})}};
  } else {
    // parse_tool_call lets through just kinds with this ending, so the subtraction cannot wrap:
    // "readToolCall" gives "read".
    std::string_view bare = kind.substr(0, kind.size() - kToolCallSuffix.size());
    event["name"] = hide_known_secrets(secrets, bare);
    // A copy, because the id is cut from it. Erasing a key from a Json that is not an object would
    // throw, hence the check.
    Json input = args;
    if (input.is_object()) input.erase("toolCallId");
    event["input"] = summarize_input(secrets, input);
  }
  return event;
}

std::string mcp_result_text(const Json& outcome) {
  std::string text;
  const Json& content = member_or_null(outcome, "content");
  if (!content.is_array()) return text;
  bool first = true;
  for (const auto& element : content) {
    const Json& inner = member_or_null(element, "text");
    std::string piece;
    if (const std::string* lines = string_member(member_or_null(inner, "outputLocation"), "lineCount")) {
      piece = "Long output (" + *lines + " lines) saved for the agent to read.";
    } else if (const std::string* value = string_member(inner, "text")) {
      piece = *value;
    } else {
      continue;
    }
    // A flag rather than a test for empty text: an empty first piece still gets its line break.
    if (!first) text += '\n';
    text += piece;
    first = false;
  }
  return text;
}

// The result is an object whose key names the outcome, as in {"success": {...}}; the first member
// that is itself an object decides.
AgentEvent tool_result_event(const std::string& id, std::string_view kind, const Json& record, const Json& tool_input,
                             const SecretSet& secrets) {
  AgentEvent event = {{"type", "tool_result"}, {"id", clip_text(secrets, id, kCopiedTextLimit)}};
  const bool shell = kind == "shellToolCall";
  const Json& result = member_or_null(record, "result");
  const std::string* outcome = nullptr;
  const Json* value = nullptr;
  if (result.is_object()) {
    for (auto it = result.begin(); it != result.end(); ++it) {
      if (!it->is_object()) continue;
      outcome = &it.key();
      value = &*it;
      break;
    }
  }
  // Without an outcome the event is a plain failure, and a shell step gets no input or exit code
  // either.
  if (!value) {
    event["ok"] = false;
    event["text"] = "";
    return event;
  }
  // A step can report its own error inside a "success" outcome, so both are looked at.
  const bool ok = *outcome == "success" && member_or_null(*value, "isError") != true;
  std::string text;
  if (kind == "mcpToolCall") {
    text = mcp_result_text(*value);
  } else if (shell) {
    if (const std::string* s = string_member(*value, "interleavedOutput")) text = *s;
    else if (const std::string* s2 = string_member(*value, "stdout")) text = *s2;
  } else {
    if (const std::string* s = string_member(*value, "message")) text = *s;
    else if (const std::string* s2 = string_member(*value, "content")) text = *s2;
  }
  // A successful step may have empty text, but a failed one gets a reason: {"rejected": {}} gives
  // "The step ended with: rejected". The first of the keys below that holds a string replaces that
  // sentence.
  if (text.empty() && !ok) {
    text = "The step ended with: " + *outcome;
    for (const char* key : {"error", "errorMessage", "message", "reason"}) {
      if (const std::string* s = string_member(*value, key)) {
        text = *s;
        break;
      }
    }
  }
  event["ok"] = ok;
  const bool output = shell || kind == "editToolCall" || kind == "deleteToolCall";
  event["text"] = output ? clip_output(secrets, text, kToolResultLimit) : clip_text(secrets, text, kToolResultLimit);
  if (shell) {
    event["input"] = tool_input;
    event["exitCode"] = clip_copied(secrets, member_or_null(*value, "exitCode"));
  }
  return event;
}

// Lines of one call share its call_id: the first not marked completed announces the tool, further
// ones like it add nothing, and the completed one brings the result. A line without an id or a
// tool_call object is ignored.
void parse_tool_call(const Json& line, TurnParseState& state, std::vector<AgentEvent>& events) {
  const std::string* id = string_member(line, "call_id");
  const Json& call = member_or_null(line, "tool_call");
  if (!id || !call.is_object()) return;
  std::string_view kind;
  const Json* record = nullptr;
  for (auto it = call.begin(); it != call.end(); ++it) {
    if (std::string_view(it.key()).ends_with(kToolCallSuffix)) {
      kind = it.key();
      record = &*it;
      break;
    }
  }
  // Cursor's own look-up of the MCP tools is no step of the agent's.
  if (!record || kind == "getMcpToolsToolCall") return;
  const Json& args = member_or_null(*record, "args");
  if (!is_text(member_or_null(line, "subtype"), "completed")) {
    if (state.announced_tools.insert(tool_key(*id)).second) events.push_back(tool_event(*id, kind, args, state.secrets));
    return;
  }
  // Rebuilt on completion because the result needs the input, which must be copied before the
  // event is moved away.
  AgentEvent announced = tool_event(*id, kind, args, state.secrets);
  Json input = announced["input"];
  // Zero erased means no start line announced this tool, so its event goes out now, ahead of the
  // result.
  if (state.announced_tools.erase(tool_key(*id)) == 0) events.push_back(std::move(announced));
  events.push_back(tool_result_event(*id, kind, *record, input, state.secrets));
}

}  // namespace

// Text that is not a JSON object, or has an unknown type, yields no events and leaves the state as
// it is.
std::vector<AgentEvent> parse_cursor_line(std::string_view line, TurnParseState& state) {
  std::vector<AgentEvent> events;
  auto parsed = parse_json(line);
  if (!parsed.ok() || !parsed->is_object()) return events;
  const Json& value = *parsed;
  const Json& type = member_or_null(value, "type");
  if (is_text(type, "system")) {
    if (is_text(member_or_null(value, "subtype"), "init"))
      events.push_back({{"type", "session"},
                        {"id", clip_copied(state.secrets, member_or_null(value, "session_id"))},
                        {"model", clip_copied(state.secrets, member_or_null(value, "model"))}});
  } else if (is_text(type, "assistant")) {
    parse_assistant(value, state, events);
  } else if (is_text(type, "tool_call")) {
    parse_tool_call(value, state, events);
  } else if (is_text(type, "result")) {
    parse_result(value, state, events);
  }
  return events;
}

}  // namespace aruv
