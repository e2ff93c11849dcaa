/*
 * Answers one "library" message with one encoded reply frame. The calling thread validates the
 * message and refuses a bad one at once; a valid request is copied into a worker, which loads the
 * agent's library afresh, carries out the action and posts the result. A probe answers with the
 * outcome for a single server, while a list and a successful toggle both end in a full listing.
 * The post callback is called from the reading thread as well as from workers, so it must accept
 * calls from several threads.
 */
#include "library/requests.h"

#include "wire/panel_request_id.h"
#include "library/definition_actions.h"
#include "library/listing.h"
#include "library/load.h"
#include "wire/native_frame.h"
#include "workspace/folder.h"

namespace aruv {

namespace {

constexpr const char* kInvalidRequest = "Invalid library request.";

}  // namespace

Json library_error_reply(const std::string& request_id, ErrorCode code, const std::string& message) {
  return Json{{"type", "library_result"},
              {"requestId", request_id},
              {"status", "error"},
              {"error", {{"code", error_code_name(code)}, {"message", message}}}};
}

// reply_id is filled as soon as the id passes its own checks, so a later refusal can still echo
// it. A missing, empty or overlong id leaves it "".
std::optional<LibraryRequest> validate_library_request(const Json& message, std::string& reply_id) {
  LibraryRequest request;
  reply_id.clear();
  const std::string* request_id = string_member(message, "requestId");
  if (!request_id || request_id->empty() || request_id->size() > kMaxRequestIdBytes) return std::nullopt;
  request.request_id = *request_id;
  reply_id = *request_id;
  const std::string* action = string_member(message, "action");
  const std::string* agent_text = string_member(message, "agent");
  const LibraryProfile* profile = agent_text ? find_library_profile(*agent_text) : nullptr;
  const std::string* id = string_member(message, "id");
  const std::string* fingerprint = string_member(message, "fingerprint");
  const Json* enabled = member(message, "enabled");
  const bool names_server = id && fingerprint;
  bool valid = false;
  if (action && profile) {
    // A list needs only a known agent. The other two depend on the agent's profile and need both
    // id and fingerprint; a toggle also needs a real boolean, so "enabled": 1 is refused.
    if (*action == "list") {
      valid = true;
    } else if (*action == "probe") {
      valid = profile->probes && names_server;
    } else if (*action == "toggle") {
      valid = profile->toggles && names_server && enabled && enabled->is_boolean();
    }
  }
  if (!valid) return std::nullopt;
  request.action = *action;
  request.agent = profile->agent;
  if (names_server) {
    request.id = *id;
    request.fingerprint = *fingerprint;
  }
  if (enabled && enabled->is_boolean()) request.enabled = enabled->get<bool>();
  request.workspace = read_workspace_reference(member(message, "workspace"));
  return request;
}

Json run_library_request(const LibraryRequest& request, ProcessPool& pool) {
  // Stays empty when there is no workspace, otherwise holds its path or the error. A failed check
  // does not end the request here: load_library receives it.
  std::optional<Result<std::string>> workspace;
  auto checked = check_workspace(request.workspace);
  if (!checked) {
    workspace = Result<std::string>(std::move(checked).take_error());
  } else if (*checked) {
    workspace = Result<std::string>(**checked);
  }
  const LibraryContext context = native_library_context(request.agent);
  AgentLibrary library = load_library(context, native_location_env(), std::move(workspace));
  auto error_reply = [&](const Error& error) {
    return library_error_reply(request.request_id, error.code, error.message);
  };
  if (request.action == "probe") {
    // The id and fingerprint are looked up in the library just loaded, not in the listing the user
    // saw.
    auto found = find_definition(library, request.id, request.fingerprint);
    if (!found) return error_reply(found.error());
    const McpServerDefinition& definition = **found;
    // Only a stdio definition is probed through the pool; other transports get the unchecked
    // outcome.
    ProbeOutcome outcome = definition.transport == Transport::Stdio
                               ? probe_stdio_server(probe_target(definition, request.agent), pool)
                               : unchecked_probe();
    return Json{{"type", "library_result"},
                {"requestId", request.request_id},
                {"status", "ok"},
                {"probe", probe_result_json(definition.id, definition.fingerprint, outcome)}};
  }
  // A failed switch answers with its error alone; a successful one falls through to the listing
  // below.
  if (request.action == "toggle") {
    if (Status switched = switch_cursor_server(library, request.id, request.fingerprint, request.enabled, pool);
        !switched)
      return error_reply(switched.error());
  }
  if (library_profile(request.agent).refreshes_states) refresh_cursor_states(library, context, pool);
  return Json{{"type", "library_result"},
              {"requestId", request.request_id},
              {"status", "ok"},
              {"library", listing_json(library, context)}};
}

std::string library_reply_frame(const Json& reply, const std::string& request_id) {
  if (auto frame = encode_frame(reply)) return std::move(frame).value();
  // The refusal is a few hundred bytes at most: it always fits.
  return encode_frame(library_error_reply(request_id, ErrorCode::Unavailable, "The library is too large to display."))
      .value();
}

// The constructor is private, so std::make_shared cannot reach it. Shared ownership is required
// because handle calls shared_from_this.
std::shared_ptr<LibraryRequests> LibraryRequests::create(Post post, ProcessPool& pool) {
  return std::shared_ptr<LibraryRequests>(new LibraryRequests(std::move(post), pool));
}

void LibraryRequests::handle(const Json& message) {
  std::string reply_id;
  auto request = validate_library_request(message, reply_id);
  if (!request) {
    post_(library_reply_frame(library_error_reply(reply_id, ErrorCode::InvalidRequest, kInvalidRequest), reply_id));
    return;
  }
  // The worker holds a shared pointer to this object and its own copy of the request, as both must
  // outlive this call. The pool is only referenced.
  auto started = workers_.start([self = shared_from_this(), request = *request] {
    self->post_(library_reply_frame(run_library_request(request, self->pool_), request.request_id));
    // The loaded library was local to run_library_request, so it is already destroyed here.
    give_back_library_memory();
  });
  // The worker's function did not run in this case, so this is still the only reply.
  if (!started)
    post_(library_reply_frame(
        library_error_reply(request->request_id, ErrorCode::Unavailable, "Cannot start the library request."),
        request->request_id));
}

bool LibraryRequests::shutdown(std::chrono::milliseconds wait) {
  // The worker's function takes no stop signal. A running probe ends through the pool's shutdown,
  // which therefore has to come before this wait.
  workers_.request_stop();
  return workers_.join_all(wait);
}

}  // namespace aruv
