/*
 * Turns the JSON of a "send" message into a TurnRequest in two stages. read_send_message only
 * sorts members by shape and cannot fail; validate_turn_request then runs the checks in a fixed
 * order and stops at the first error. The checks share one request and build on each other: the
 * agent must be set before the model, command and folder checks, and the session before the
 * command check. Outside facts come in through RequestChecks.
 */
#include "chat/turn_request.h"

#include <algorithm>

#include "agents/adapter_registry.h"
#include "chat/turn_text.h"
#include "chat/unc_launch.h"
#include "platform/program_lookup.h"
#include "util/limit_text.h"
#include "util/text.h"
#include "workspace/folder.h"

namespace aruv {
namespace {

bool is_null_or_absent(const Json* value) { return !value || value->is_null(); }

std::optional<std::string> text_of(const Json& message, const char* key) {
  if (const std::string* text = string_member(message, key)) return *text;
  return std::nullopt;
}

// Unlike text_of, this keeps a wrong type apart from a missing member, so a later check can refuse
// it. An "effort" of 3 becomes Invalid and ends as "Unknown thinking level", while a "text" of 3
// reads as no text.
Member<std::string> text_member_of(const Json& message, const char* key) {
  const Json* value = member(message, key);
  if (is_null_or_absent(value)) return {};
  if (!value->is_string()) return {Member<std::string>::State::Invalid};
  return {Member<std::string>::State::Given, value->get<std::string>()};
}

bool is_valid_selection(const Json& item) {
  if (!item.is_object()) return false;
  const std::string* id = string_member(item, "id");
  const std::string* fingerprint = string_member(item, "fingerprint");
  if (!id || !fingerprint) return false;
  // Splits at the first colon: "workspace:files" gives the scope "workspace" and the name "files".
  // An id without a colon is refused.
  size_t colon = id->find(':');
  if (colon == std::string::npos) return false;
  std::string_view scope = std::string_view(*id).substr(0, colon);
  if (scope != "global" && scope != "workspace") return false;
  if (!is_id_text(std::string_view(*id).substr(colon + 1), 64)) return false;
  return fingerprint->size() == 64 &&
         std::all_of(fingerprint->begin(), fingerprint->end(), [](char c) { return hex_digit_value(c) >= 0; });
}

// One bad item, or a 17th, makes the whole list Invalid rather than being dropped. An empty array
// counts as Given with nothing selected.
Member<std::vector<McpSelection>> selections_of(const Json& message) {
  using Selections = Member<std::vector<McpSelection>>;
  const Json* mcp = member(message, "mcp");
  if (is_null_or_absent(mcp)) return {};
  if (!mcp->is_array() || mcp->size() > kMaxMcpSelections || !std::all_of(mcp->begin(), mcp->end(), is_valid_selection))
    return {Selections::State::Invalid};
  // Every item has passed is_valid_selection by now, so the string_member results dereferenced
  // below cannot be null.
  Selections out{Selections::State::Given};
  // Fingerprints are shown in lowercase; the same digits in capitals name the same definition.
  for (const Json& item : *mcp)
    out.value.push_back({*string_member(item, "id"), lower_ascii(*string_member(item, "fingerprint"))});
  return out;
}

// Only the shape is checked here. An id that names no skill is found out later, when skill_prompt
// searches the library.
Member<std::string> skill_of(const Json& message) {
  const Json* skill = member(message, "skill");
  if (is_null_or_absent(skill)) return {};
  const std::string* id = skill->is_object() ? string_member(*skill, "id") : nullptr;
  if (!id) return {Member<std::string>::State::Invalid};
  return {Member<std::string>::State::Given, *id};
}

// The checks in the order their messages take precedence; each fills its part of the request.
Status check_text(const SendMessage& message, TurnRequest& request) {
  // Trimming serves the test alone; the request keeps the text with its surrounding whitespace.
  if (!message.text || trim(*message.text).empty()) return make_error("Empty message");
  // Counts bytes, not characters: 50,001 two-byte letters make 100,002 bytes and are refused,
  // while exactly 100,000 bytes pass.
  if (message.text->size() > kMaxMessageBytes) return make_error("The message is too long. The limit is 100,000 bytes.");
  request.text = *message.text;
  return {};
}

Status check_agent(const SendMessage& message, const RequestChecks& checks, TurnRequest& request) {
  const AgentAdapter* who = message.agent ? checks.find_adapter(*message.agent) : nullptr;
  if (!who) return make_error("Unknown agent");
  request.agent = who;
  // Says only that the message carried a workspace reference. The folder itself is verified last,
  // in check_folder, so the checks in between must not rely on workspace_path.
  request.has_workspace = message.workspace.has_value();
  const std::string label(who->label());
  if (who->workspace_only() && !request.has_workspace)
    return make_error(label + " works only in a workspace. Choose a folder first.");
  auto program = checks.find_program(who->program());
  if (!program) {
    // The code goes out only for workspace turns; other chats get the message with an empty code.
    return make_error(label + " was not found on PATH. Install it and sign in, then reconnect the extension.",
                      request.has_workspace ? who->code(ErrorCode::AgentMissing) : AgentCode{});
  }
  request.program_path = *program;
  return {};
}

Status check_model(const SendMessage& message, const RequestChecks& checks, TurnRequest& request) {
  const AgentAdapter& who = *request.agent;
  std::vector<AgentModel> models = checks.models(who);
  // Without a workspace an empty list is not reported here: the search below finds nothing and the
  // answer is "Unknown model".
  if (request.has_workspace && models.empty())
    return make_error("Sign in to " + std::string(who.label()) + " and load the model list before sending",
                      who.code(ErrorCode::AgentNotReady));
  auto model = message.model ? std::find_if(models.begin(), models.end(),
                                            [&](const AgentModel& m) { return m.id == *message.model; })
                             : models.end();
  if (model == models.end()) return make_error("Unknown model");
  request.model = *message.model;
  if (!message.effort.absent()) {
    // The level must be one the chosen model lists, so a model with no efforts refuses any level
    // sent. Leaving it out is accepted and keeps request.effort unset.
    if (!message.effort.given() ||
        std::find(model->efforts.begin(), model->efforts.end(), message.effort.value) == model->efforts.end())
      return make_error("Unknown thinking level");
    request.effort = message.effort.value;
  }
  return {};
}

// A missing or null session is fine and leaves request.session empty, which check_command later
// takes as a reason to refuse "compact".
Status check_session(const SendMessage& message, TurnRequest& request) {
  if (message.session.absent()) return {};
  if (!message.session.given() || !is_valid_session_id(message.session.value)) return make_error("Invalid session");
  request.session = message.session.value;
  return {};
}

// The only command is "compact", for agents that have it, sent as "/compact" on a resumed session.
Status check_command(const SendMessage& message, TurnRequest& request) {
  if (message.command.absent()) return {};
  std::vector<std::string> commands = request.agent->commands();
  const bool known = std::find(commands.begin(), commands.end(), "compact") != commands.end();
  // All conditions must hold at once. The text is compared untrimmed and without regard to case,
  // so "/COMPACT" passes, while "/compact now" or a leading space fails.
  const bool compact = message.command.given() && message.command.value == "compact" && known &&
                       request.text.size() == 8 && iequals_ascii(request.text, "/compact") && request.session;
  if (!compact) return make_error("Unsupported agent command or missing session.");
  request.compact = true;
  return {};
}

// A compact turn takes no selection, so what it sent is not read.
Status check_selection(const SendMessage& message, TurnRequest& request) {
  if (request.compact) return {};
  if (!message.mcp.absent()) {
    if (!message.mcp.given()) return make_error("Invalid MCP server selection.");
    request.mcp = message.mcp.value;
  }
  if (!message.skill_id.absent()) {
    if (!message.skill_id.given()) return make_error("Invalid skill selection.");
    request.skill_id = message.skill_id.value;
  }
  return {};
}

Status check_folder(const SendMessage& message, const RequestChecks& checks, TurnRequest& request) {
  ARUV_ASSIGN_OR_RETURN(request.workspace_path, checks.check_workspace(message.workspace));
  if (!request.workspace_path) return {};
  // Needs the program path found by check_agent as well as the folder just verified, one reason
  // this step comes after the others.
  return check_unc_launch(*request.agent, request.program_path, *request.workspace_path);
}

}  // namespace

// is_id_text must come first: front() may not be called on an empty id.
bool is_valid_session_id(std::string_view id) { return is_id_text(id, 128) && id.front() != '-'; }

// The models lambda holds a reference to the pool, so the pool must outlive the returned checks
// and their copies.
RequestChecks system_request_checks(ProcessPool& pool) {
  return {find_adapter, [](std::string_view name) { return platform::find_program(name); },
          [](const std::optional<WorkspaceReference>& reference) { return check_workspace(reference); },
          [&pool](const AgentAdapter& adapter) { return adapter.models(pool); }};
}

SendMessage read_send_message(const Json& message) {
  SendMessage out;
  out.text = text_of(message, "text");
  out.agent = text_of(message, "agent");
  out.model = text_of(message, "model");
  out.effort = text_member_of(message, "effort");
  out.session = text_member_of(message, "session");
  out.command = text_member_of(message, "command");
  out.mcp = selections_of(message);
  out.skill_id = skill_of(message);
  out.workspace = read_workspace_reference(member(message, "workspace"));
  out.context = text_of(message, "context");
  return out;
}

Result<TurnRequest> validate_turn_request(const SendMessage& message, const RequestChecks& checks) {
  TurnRequest request;
  // The array order decides which message wins when several rules fail: an empty text with an
  // unknown agent reports "Empty message". A new check belongs after those whose fields it reads.
  const std::function<Status()> steps[] = {
      [&] { return check_text(message, request); },          [&] { return check_agent(message, checks, request); },
      [&] { return check_model(message, checks, request); },         [&] { return check_session(message, request); },
      [&] { return check_command(message, request); },       [&] { return check_selection(message, request); },
      [&] { return check_folder(message, checks, request); },
  };
  for (const auto& step : steps) {
    ARUV_TRY(step());
  }
  // An overlong context is cut, never refused, so it needs no step of its own above.
  if (message.context) request.context = limit_text(*message.context, kContextLimit);
  return request;
}

}  // namespace aruv
