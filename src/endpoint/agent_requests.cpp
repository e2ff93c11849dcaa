/*
 * Turns the agent's input lines into requests that are ready to send or already answered. Each
 * pass of next() reads and parses a line, passes over messages without an id, and captures the id.
 * Only upload_file calls are altered: their path is resolved, then the line is rebuilt, or an
 * error answer is set.
 */
#include "endpoint/agent_requests.h"

#include "tools/upload_path.h"
#include "wire/json_line.h"

namespace aruv {
namespace {

bool is_upload_call(const Json& message) {
  const std::string* method = string_member(message, "method");
  if (!method || *method != "tools/call") return false;
  const Json* params = member(message, "params");
  const std::string* name = params ? string_member(*params, "name") : nullptr;
  return name && *name == "upload_file";
}

// Checks and rewrites the upload path in place; the error text goes back to the agent.
Status check_upload(Json& message) {
  // Relies on is_upload_call having found a name inside params, so indexing here cannot create it.
  Json& params = message["params"];
  const Json* arguments = member(params, "arguments");
  const Json* path = arguments ? member(*arguments, "path") : nullptr;
  auto resolved = resolve_upload_path(path);
  ARUV_TRY(resolved);
  // Reached only once the path resolves; a refused upload leaves the message as it came.
  params["arguments"]["path"] = std::move(resolved).value();
  return {};
}

}  // namespace

bool AgentRequest::is_tool_call() const {
  const std::string* method = string_member(message, "method");
  return method && *method == "tools/call";
}

Result<std::optional<AgentRequest>> AgentRequests::next() {
  for (;;) {
    auto line = read_text_line(from_agent_, kMaxRequestLine);
    ARUV_TRY(line);
    if (!*line) return std::optional<AgentRequest>();
    auto parsed = parse_json(**line, kMaxRequestValues);
    if (!parsed) {
      if (parsed.error().code != ErrorCode::NumberOutOfRange) return std::move(parsed).take_error();
      // The host could not read it either; the relay answers it.
      AgentRequest request{Json(), {}, RequestId{Json(), "null"}, {}};
      request.answer = error_response_text(request.id, -32600, "Invalid Request");
      return std::optional<AgentRequest>(std::move(request));
    }
    if (!member(*parsed, "id")) continue;
    AgentRequest request{std::move(parsed).value(), std::move(**line), {}, {}};
    // Must precede the rebuilding of line below: a numeric id is cut from the original text, so
    // 1e2 goes back as 1e2.
    request.id = request_id(request.message, request.line);
    if (is_upload_call(request.message)) {
      if (Status checked = check_upload(request.message); !checked) {
        request.answer = error_response_text(request.id, -32602, checked.error().message);
      } else {
        // The host reads by line, and the serialised text has no newline of its own.
        request.line = message_text_with_id(request.message, request.id) + "\n";
      }
    }
    // Anything else goes on as the agent wrote it.
    return std::optional<AgentRequest>(std::move(request));
  }
}

}  // namespace aruv
