#include "endpoint/agent_requests.h"

#include "endpoint/mcp_session.h"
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

Result<AgentRequest> AgentRequests::answer_oversized(const std::string& head) {
  // The rest of the line is read and dropped; its id, if the head holds it, gets the answer.
  std::string rest;
  for (;;) {
    rest.clear();
    auto got = from_agent_.read_line(rest, 64 * 1024);
    ARUV_TRY(got);
    if (*got == 0 || rest.back() == '\n') break;
  }
  AgentRequest request{Json(), {}, unparsed_request_id(head), {}, {}};
  request.answer = error_response_text(request.id, -32600, "Request larger than 1 MiB");
  return request;
}

Result<std::optional<AgentRequest>> AgentRequests::next() {
  for (;;) {
    std::string line;
    auto got = from_agent_.read_line(line, kMaxRequestLine + 1);
    ARUV_TRY(got);
    if (*got == 0) return std::optional<AgentRequest>();
    if (line.size() > kMaxRequestLine && answer_oversized_) {
      auto answered = answer_oversized(line);
      ARUV_TRY(answered);
      return std::optional<AgentRequest>(std::move(answered).value());
    }
    if (line.size() > kMaxRequestLine || line.back() != '\n') return make_error("Incomplete or oversized message");
    // The line limit bounds what the parse can cost, however many values the line holds.
    auto parsed = parse_json(line);
    if (!parsed) {
      if (parsed.error().code != ErrorCode::NumberOutOfRange) return std::move(parsed).take_error();
      // The host could not read it either; the relay answers it, with its id as written.
      AgentRequest request{Json(), {}, unparsed_request_id(line), {}, {}};
      request.answer = error_response_text(request.id, -32600, "Invalid Request");
      return std::optional<AgentRequest>(std::move(request));
    }
    if (!parsed->is_object()) {
      // A batch, or no request at all: the host's answer, without asking it.
      AgentRequest request{Json(), {}, RequestId{Json(), "null"}, {}, {}};
      request.answer = error_response_text(request.id, -32600, "Invalid Request");
      return std::optional<AgentRequest>(std::move(request));
    }
    if (!member(*parsed, "id")) {
      auto cancelled = cancelled_request(*parsed);
      if (!cancelled) continue;
      AgentRequest cancel{std::move(parsed).value(), std::move(line), {}, {}, std::move(cancelled)};
      return std::optional<AgentRequest>(std::move(cancel));
    }
    AgentRequest request{std::move(parsed).value(), std::move(line), {}, {}, {}};
    request.id = request_id(request.message, request.line);
    // A listen is never answered: at the host it would hold the way for every later request.
    if (is_listen_request(request.message)) {
      request.answer = handle_mcp_message(request.message, request.line, [](const std::string&, const Json&, const RequestId&) -> Result<std::optional<std::string>> {
        return std::optional<std::string>();
      });
    }
    if (is_upload_call(request.message)) {
      if (Status checked = check_upload(request.message); !checked) {
        request.answer = error_response_text(request.id, -32602, checked.error().message);
      } else {
        request.line = message_text_with_id(request.message, request.id) + "\n";
      }
    }
    // Anything else goes on as the agent wrote it.
    return std::optional<AgentRequest>(std::move(request));
  }
}

}  // namespace aruv
