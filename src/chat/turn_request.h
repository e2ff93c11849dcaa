#pragma once
// Reading and checking the "send" message of a chat turn.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "util/json.h"
#include "util/result.h"
#include "wire/chat_id.h"
#include "workspace/folder.h"

namespace aruv {

inline constexpr size_t kMaxMessageBytes = 100000;
inline constexpr size_t kMaxMcpSelections = 16;

// Chat and turn ids (is_valid_chat_id) are the wire's. Agent session ids: 1 to 128 of the same
// characters, not starting with "-" (an agent would
// read it as an option).
bool is_valid_session_id(std::string_view id);

// One MCP server the user turned on for the message: "{scope}:{name}" and the fingerprint
// the extension was shown.
struct McpSelection {
  std::string id;
  std::string fingerprint;
};

// A member the extension may leave out or send as null (Absent), send in the expected shape
// (Given, read into `value`) or send in another shape (Invalid).
template <typename T>
struct Member {
  enum class State { Absent, Given, Invalid };
  State state = State::Absent;
  T value{};

  bool absent() const { return state == State::Absent; }
  bool given() const { return state == State::Given; }
};

// The "send" message as the extension sent it, read once; validate_turn_request decides what is
// acceptable. A text member of another type reads as absent.
struct SendMessage {
  std::optional<std::string> text;
  std::optional<std::string> agent;
  std::optional<std::string> model;
  Member<std::string> effort;
  Member<std::string> session;
  Member<std::string> command;
  Member<std::vector<McpSelection>> mcp;  // fingerprints in lowercase
  Member<std::string> skill_id;           // the "id" of the "skill" object
  std::optional<WorkspaceReference> workspace;
  std::optional<std::string> context;
};
SendMessage read_send_message(const Json& message);

struct TurnRequest {
  const AgentAdapter* agent = nullptr;  // who the turn runs; set once the agent is known
  std::string program_path;
  std::string text;
  std::string model;                  // as requested
  std::optional<std::string> effort;  // as requested
  std::optional<std::string> session;
  bool compact = false;
  bool has_workspace = false;
  std::optional<std::string> workspace_path;  // the verified folder
  std::string context;                        // limited to kContextLimit
  std::vector<McpSelection> mcp;              // empty for a compact turn
  std::optional<std::string> skill_id;        // none for a compact turn
};

// The outside facts validation reads, replaceable in tests.
struct RequestChecks {
  std::function<const AgentAdapter*(std::string_view)> find_adapter;
  std::function<std::optional<std::string>(std::string_view)> find_program;
  std::function<Result<std::optional<std::string>>(const std::optional<WorkspaceReference>&)> check_workspace;
  std::function<std::vector<AgentModel>(const AgentAdapter&)> models;
};
// The agents' own model lists, learnt with `pool`.
RequestChecks system_request_checks(ProcessPool& pool);

// The first failing rule's message (and code where the rule has one).
Result<TurnRequest> validate_turn_request(const SendMessage& message, const RequestChecks& checks);

}  // namespace aruv
