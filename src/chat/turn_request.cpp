#include "chat/turn_request.h"

#include <algorithm>

#include "agents/adapter_registry.h"
#include "chat/failure_codes.h"
#include "chat/turn_text.h"
#include "chat/unc_launch.h"
#include "platform/program_lookup.h"
#include "util/limit_text.h"
#include "util/text.h"
#include "workspace/folder.h"

namespace aruv {
namespace {

bool is_id_text(std::string_view id, size_t max) {
  if (id.empty() || id.size() > max) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; });
}

std::optional<AgentIdentity> identify(std::string_view id, const RequestChecks& checks) {
  struct Known {
    std::string_view id, label, program;
    bool workspace_only;
  };
  static constexpr Known kKnown[] = {
      {"claude", "Claude Code CLI", "claude", false},
      {"codex", "Codex CLI", "codex", false},
      {"cursor", "Cursor CLI", "cursor-agent", true},
  };
  for (const Known& known : kKnown) {
    if (known.id != id) continue;
    if (const AgentAdapter* adapter = checks.find_adapter(id)) {
      return AgentIdentity{std::string(adapter->id()), std::string(adapter->label()), std::string(adapter->program()),
                           adapter->workspace_only(), adapter};
    }
    return AgentIdentity{std::string(known.id), std::string(known.label), std::string(known.program),
                         known.workspace_only, nullptr};
  }
  return std::nullopt;
}

bool is_null_or_absent(const Json* value) { return !value || value->is_null(); }

bool is_valid_selection(const Json& item) {
  if (!item.is_object()) return false;
  const std::string* id = string_member(item, "id");
  const std::string* fingerprint = string_member(item, "fingerprint");
  if (!id || !fingerprint) return false;
  size_t colon = id->find(':');
  if (colon == std::string::npos) return false;
  std::string_view scope = std::string_view(*id).substr(0, colon);
  if (scope != "global" && scope != "workspace") return false;
  if (!is_id_text(std::string_view(*id).substr(colon + 1), 64)) return false;
  return fingerprint->size() == 64 &&
         std::all_of(fingerprint->begin(), fingerprint->end(), [](char c) { return hex_digit_value(c) >= 0; });
}

}  // namespace

bool is_valid_chat_id(std::string_view id) { return is_id_text(id, 64); }

bool is_valid_session_id(std::string_view id) { return is_id_text(id, 128) && id.front() != '-'; }

RequestChecks system_request_checks() {
  return {find_adapter, [](std::string_view name) { return platform::find_program(name); },
          [](const Json* reference) { return check_workspace(reference); }};
}

Result<TurnRequest> validate_turn_request(const Json& message, const RequestChecks& checks) {
  TurnRequest request;
  const std::string* text = string_member(message, "text");
  if (!text || trim(*text).empty()) return make_error("Empty message");
  if (text->size() > kMaxMessageBytes) return make_error("The message is too long. The limit is 100,000 bytes.");
  request.text = *text;

  const std::string* agent_id = string_member(message, "agent");
  auto agent = agent_id ? identify(*agent_id, checks) : std::nullopt;
  if (!agent) return make_error("Unknown agent");
  request.agent = std::move(*agent);
  const AgentIdentity& who = request.agent;
  const FailureCodes codes = failure_codes(who.id);

  const Json* workspace = member(message, "workspace");
  request.has_workspace = !is_null_or_absent(workspace);
  if (who.workspace_only && !request.has_workspace)
    return make_error(who.label + " works only in a workspace. Choose a folder first.");

  auto program = checks.find_program(who.program);
  if (!program) {
    return make_error(who.label + " was not found on PATH. Install it and sign in, then reconnect the extension.",
                      request.has_workspace ? codes.missing : ErrorCode::None);
  }
  request.program_path = *program;

  std::vector<AgentModel> models = who.adapter ? who.adapter->models() : std::vector<AgentModel>{};
  if (request.has_workspace && models.empty())
    return make_error("Sign in to " + who.label + " and load the model list before sending", codes.not_ready);
  const std::string* model_id = string_member(message, "model");
  auto model = model_id ? std::find_if(models.begin(), models.end(), [&](const AgentModel& m) { return m.id == *model_id; })
                        : models.end();
  if (model == models.end()) return make_error("Unknown model");
  request.model = *model_id;

  const Json* effort = member(message, "effort");
  if (!is_null_or_absent(effort)) {
    if (!effort->is_string() ||
        std::find(model->efforts.begin(), model->efforts.end(), effort->get_ref<const std::string&>()) == model->efforts.end())
      return make_error("Unknown thinking level");
    request.effort = effort->get<std::string>();
  }

  const Json* session = member(message, "session");
  if (!is_null_or_absent(session)) {
    if (!session->is_string() || !is_valid_session_id(session->get_ref<const std::string&>()))
      return make_error("Invalid session");
    request.session = session->get<std::string>();
  }

  const Json* command = member(message, "command");
  if (!is_null_or_absent(command)) {
    bool compact = command->is_string() && command->get_ref<const std::string&>() == "compact" && who.id == "claude" &&
                   request.text.size() == 8 && iequals_ascii(request.text, "/compact") && request.session;
    if (!compact) return make_error("Unsupported agent command or missing session.");
    request.compact = true;
  }

  if (!request.compact) {
    const Json* mcp = member(message, "mcp");
    if (!is_null_or_absent(mcp)) {
      if (!mcp->is_array() || mcp->size() > kMaxMcpSelections ||
          !std::all_of(mcp->begin(), mcp->end(), is_valid_selection))
        return make_error("Invalid MCP server selection.");
      // Fingerprints are shown in lowercase; the same digits in capitals name the same definition.
      for (const Json& item : *mcp)
        request.mcp.push_back({*string_member(item, "id"), lower_ascii(*string_member(item, "fingerprint"))});
    }
    const Json* skill = member(message, "skill");
    if (!is_null_or_absent(skill)) {
      const std::string* skill_id = skill->is_object() ? string_member(*skill, "id") : nullptr;
      if (!skill_id) return make_error("Invalid skill selection.");
      request.skill_id = *skill_id;
    }
  }

  auto folder = checks.check_workspace(workspace);
  ARUV_TRY(folder);
  request.workspace_path = *folder;
  if (request.workspace_path) {
    ARUV_TRY(check_unc_launch(who.id, who.label, request.program_path, *request.workspace_path));
  }

  if (const std::string* context = string_member(message, "context")) request.context = limit_text(*context, kContextLimit);
  return request;
}

}  // namespace aruv
