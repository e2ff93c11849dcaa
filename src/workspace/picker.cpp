#include "workspace/picker.h"

#include <system_error>
#include <thread>

namespace aruv {

namespace {

constexpr size_t kMaxRequestIdBytes = 64;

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

}  // namespace

std::shared_ptr<WorkspacePicker> WorkspacePicker::create(std::shared_ptr<BrowserBridge> bridge) {
  return create(std::move(bridge), Seams());
}

std::shared_ptr<WorkspacePicker> WorkspacePicker::create(std::shared_ptr<BrowserBridge> bridge, Seams seams) {
  return std::shared_ptr<WorkspacePicker>(new WorkspacePicker(std::move(bridge), std::move(seams)));
}

WorkspacePicker::WorkspacePicker(std::shared_ptr<BrowserBridge> bridge, Seams seams)
    : bridge_(std::move(bridge)), seams_(std::move(seams)) {}

void WorkspacePicker::handle(const Json& message) {
  const std::string* request_id = string_member(message, "requestId");
  if (!request_id || request_id->empty() || request_id->size() > kMaxRequestIdBytes) return;
  const std::string* action = string_member(message, "action");
  if (action && *action == "pick") {
    pick(*request_id);
  } else if (action && *action == "validate") {
    const std::string* path = string_member(message, "path");
    validate(*request_id, path ? *path : std::string());
  } else {
    bridge_->post(error_message(*request_id, make_error("Invalid workspace action", ErrorCode::WorkspaceError)));
  }
}

Status WorkspacePicker::start_worker(std::function<void()> work) {
  // The worker keeps the picker alive while it runs.
  return workers_.start([self = shared_from_this(), work = std::move(work)] { work(); });
}

void WorkspacePicker::pick(const std::string& request_id) {
  if (picker_busy_.exchange(true)) {
    bridge_->post(error_message(request_id, make_error("The folder dialog is already open", ErrorCode::PickerBusy)));
    return;
  }
  auto started = start_worker([this, request_id] {
    platform::FolderDialogResult shown = seams_.show_dialog();
    Json reply;
    if (!shown) {
      reply = error_message(request_id, workspace_error(shown.error()));
    } else if (!*shown) {
      reply = result_message(request_id, "cancelled");
    } else {
      auto folder = seams_.resolve(**shown);
      reply = folder ? selected_message(request_id, *folder) : error_message(request_id, folder.error());
    }
    picker_busy_.store(false);
    bridge_->post(std::move(reply));
  });
  if (!started) {
    picker_busy_.store(false);
    bridge_->post(error_message(request_id, make_error(started.error().message, ErrorCode::WorkspaceError)));
  }
}

void WorkspacePicker::validate(const std::string& request_id, const std::string& path) {
  auto started = start_worker([this, request_id, path] {
    auto folder = seams_.resolve(path);
    bridge_->post(folder ? selected_message(request_id, *folder) : error_message(request_id, folder.error()));
  });
  if (!started) bridge_->post(error_message(request_id, make_error(started.error().message, ErrorCode::WorkspaceError)));
}

bool WorkspacePicker::shutdown(std::chrono::milliseconds wait) {
  workers_.request_stop();
  platform::close_folder_dialogs();
  return workers_.join_all(wait);
}

}  // namespace aruv
