/*
 * Answers workspace messages over the bridge. A message is parsed into a small request, a worker
 * thread does the part that may block (the dialog or the folder lookup), and that worker builds
 * and posts the reply. One atomic flag covers a pick from its acceptance until just before its
 * reply, so a second pick is refused meanwhile, while validations run regardless of it.
 */
#include "workspace/picker.h"

#include <system_error>

#include "wire/panel_request_id.h"

namespace aruv {

namespace {

Json result_message(const std::string& request_id, const char* status) {
  return Json{{"requestId", request_id}, {"status", status}, {"type", "workspace_result"}};
}

Json selected_message(const std::string& request_id, const WorkspaceFolder& folder) {
  Json reply = result_message(request_id, "selected");
  reply["directory"] = Json{{"identity", folder.identity}, {"path", folder.path}};
  return reply;
}

Json error_message(const std::string& request_id, const WorkspaceError& error) {
  Json reply = result_message(request_id, "error");
  reply["error"] = Json{{"code", error_code_name(error.code)}, {"message", error.message}};
  return reply;
}

enum class PickerAction { Pick, Validate, Unknown };

// A "workspace" message; none when it has no usable request id, as nothing could be answered.
struct PickerRequest {
  std::string request_id;
  PickerAction action = PickerAction::Unknown;
  std::string path;  // "validate": empty when absent
};

std::optional<PickerRequest> read_picker_request(const Json& message) {
  const std::string* request_id = string_member(message, "requestId");
  // The limit counts bytes: an id of 64 is accepted, one of 65 drops the message without a reply.
  if (!request_id || request_id->empty() || request_id->size() > kMaxRequestIdBytes) return std::nullopt;
  PickerRequest request{*request_id};
  // A missing or unfamiliar action stays Unknown, which handle answers with an error, since the id
  // is usable.
  const std::string* action = string_member(message, "action");
  if (action && *action == "pick") request.action = PickerAction::Pick;
  if (action && *action == "validate") request.action = PickerAction::Validate;
  if (const std::string* path = string_member(message, "path")) request.path = *path;
  return request;
}

}  // namespace

std::shared_ptr<WorkspacePicker> WorkspacePicker::create(std::shared_ptr<BrowserBridge> bridge) {
  return create(std::move(bridge), Seams());
}

std::shared_ptr<WorkspacePicker> WorkspacePicker::create(std::shared_ptr<BrowserBridge> bridge, Seams seams) {
  // The constructor is private, so make_shared cannot call it. Shared ownership is required, as
  // start_worker uses shared_from_this.
  return std::shared_ptr<WorkspacePicker>(new WorkspacePicker(std::move(bridge), std::move(seams)));
}

WorkspacePicker::WorkspacePicker(std::shared_ptr<BrowserBridge> bridge, Seams seams)
    : bridge_(std::move(bridge)), seams_(std::move(seams)) {
  // A plain this is enough because the picker owns the function; a shared pointer stored here
  // would keep the picker alive forever.
  if (!seams_.show_dialog) seams_.show_dialog = [this] { return dialogs_.show(); };
}

void WorkspacePicker::handle(const Json& message) {
  auto request = read_picker_request(message);
  if (!request) return;
  switch (request->action) {
    case PickerAction::Pick:
      pick(request->request_id);
      break;
    case PickerAction::Validate:
      validate(request->request_id, request->path);
      break;
    case PickerAction::Unknown:
      bridge_->post(error_message(request->request_id, make_error("Invalid workspace action", ErrorCode::WorkspaceError)));
      break;
  }
}

Status WorkspacePicker::start_worker(std::function<void()> work) {
  // The worker keeps the picker alive while it runs.
  return workers_.start([self = shared_from_this(), work = std::move(work)] { work(); });
}

void WorkspacePicker::pick(const std::string& request_id) {
  // The exchange tests and sets in one step, so two racing picks cannot both find the flag clear.
  if (picker_busy_.exchange(true)) {
    bridge_->post(error_message(request_id, make_error("The folder dialog is already open", ErrorCode::PickerBusy)));
    return;
  }
  // The id is copied because the caller's request is gone once handle returns; this stays valid
  // through the reference start_worker holds.
  auto started = start_worker([this, request_id] {
    platform::FolderChoice shown = seams_.show_dialog();
    Json reply;
    if (shown.kind == platform::FolderChoice::Kind::Chosen) {
      auto folder = seams_.resolve(shown.path);
      reply = folder ? selected_message(request_id, *folder) : error_message(request_id, folder.error());
    } else if (shown.kind == platform::FolderChoice::Kind::Cancelled) {
      reply = result_message(request_id, "cancelled");
    } else {
      reply = error_message(request_id, workspace_error(shown.error));
    }
    // Cleared before the reply goes out, so a pick sent in response to it is not refused as busy.
    picker_busy_.store(false);
    bridge_->post(std::move(reply));
  });
  if (!started) {
    // No worker exists to clear the flag, and leaving it set would refuse all later picks.
    picker_busy_.store(false);
    bridge_->post(error_message(request_id, make_error(started.error().message, ErrorCode::WorkspaceError)));
  }
}

// An absent path arrives as an empty string and goes to the resolver too, whose result decides the
// reply.
void WorkspacePicker::validate(const std::string& request_id, const std::string& path) {
  auto started = start_worker([this, request_id, path] {
    auto folder = seams_.resolve(path);
    bridge_->post(folder ? selected_message(request_id, *folder) : error_message(request_id, folder.error()));
  });
  if (!started) bridge_->post(error_message(request_id, make_error(started.error().message, ErrorCode::WorkspaceError)));
}

bool WorkspacePicker::shutdown(std::chrono::milliseconds wait) {
  workers_.request_stop();
  // Waiting on a dialog program has no deadline, so its worker may end only once the program is
  // killed; this must come before the join.
  dialogs_.close_all();
  return workers_.join_all(wait);
}

}  // namespace aruv
