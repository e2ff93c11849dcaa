#include "workspace/folder.h"

#include <variant>

#include "platform/dirs.h"

namespace aruv {

using platform::FolderError;
using platform::FolderErrorKind;

WorkspaceError workspace_error(const FolderError& error) {
  const char* prefix = "Cannot open the folder";
  const char* code = "workspace_error";
  switch (error.kind) {
    case FolderErrorKind::NotFound:
      prefix = "Folder not found";
      code = "not_found";
      break;
    case FolderErrorKind::AccessDenied:
      prefix = "Access to the folder was denied";
      code = "access_denied";
      break;
    case FolderErrorKind::Unavailable:
      prefix = "The drive or network folder is unavailable";
      code = "unavailable";
      break;
    case FolderErrorKind::NotDirectory:
      prefix = kNotAFolder;
      code = "not_directory";
      break;
    case FolderErrorKind::Other:
      break;
    case FolderErrorKind::NotAFolder:
      return make_error(kNotAFolder, "not_directory");
    case FolderErrorKind::Plain:
      return make_error(error.text, "workspace_error");
  }
  return make_error(std::string(prefix) + " (" + error.text + ")", code);
}

bool is_path_identity(const WorkspaceIdentity& identity) { return identity.rfind("path:", 0) == 0; }

Result<WorkspaceFolder> resolve_folder(const std::string& path) {
  if (!platform::is_absolute_path(path)) return make_error(kAbsolutePathRequired, "workspace_error");

  auto opened = platform::FolderHandle::open(path);
  if (auto* failed = std::get_if<FolderError>(&opened)) {
    WorkspaceError error = workspace_error(*failed);
    if (failed->kind != FolderErrorKind::NotFound) return error;
    // A missing folder on a drive or share that is itself gone is an unreachable drive, not a
    // missing folder.
    auto root_error = platform::check_folder_root(path);
    if (!root_error) return error;
    WorkspaceError reported = workspace_error(*root_error);
    if (reported.code == "not_found") reported.code = "unavailable";
    return reported;
  }

  const auto& handle = std::get<platform::FolderHandle>(opened);
  auto identity = handle.identity();
  if (auto* failed = std::get_if<FolderError>(&identity)) return workspace_error(*failed);
  return WorkspaceFolder{path, std::get<std::string>(std::move(identity))};
}

std::optional<WorkspaceReference> read_workspace_reference(const Json* member) {
  if (!member || member->is_null()) return std::nullopt;
  WorkspaceReference reference;
  if (const std::string* path = string_member(*member, "path")) reference.path = *path;
  if (const std::string* identity = string_member(*member, "identity")) reference.identity = *identity;
  return reference;
}

Result<std::optional<std::string>> check_workspace(const std::optional<WorkspaceReference>& reference) {
  return check_workspace(reference, resolve_folder);
}

Result<std::optional<std::string>> check_workspace(const std::optional<WorkspaceReference>& reference,
                                                   const FolderResolver& resolve) {
  if (!reference) return std::optional<std::string>();
  auto folder = resolve(reference->path ? *reference->path : std::string());
  if (!folder) return std::move(folder).take_error();
  if (reference->identity != folder->identity) return make_error(kFolderChanged, "identity_changed");
  if (is_path_identity(folder->identity)) return make_error(kNoStableFolderId, "workspace_error");
  return std::optional<std::string>(folder->path);
}

Result<std::optional<std::string>> check_workspace(const Json* member) {
  return check_workspace(read_workspace_reference(member), resolve_folder);
}

Result<std::optional<std::string>> check_workspace(const Json* member, const FolderResolver& resolve) {
  return check_workspace(read_workspace_reference(member), resolve);
}

}  // namespace aruv
