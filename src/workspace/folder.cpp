#include "workspace/folder.h"

#include <variant>

#include "platform/dirs.h"

namespace aruv {

using platform::FolderError;
using platform::FolderErrorKind;

WorkspaceError workspace_error(const FolderError& error) {
  const char* prefix = "Cannot open the folder";
  ErrorCode code = ErrorCode::WorkspaceError;
  switch (error.kind) {
    case FolderErrorKind::NotFound:
      prefix = "Folder not found";
      code = ErrorCode::NotFound;
      break;
    case FolderErrorKind::AccessDenied:
      prefix = "Access to the folder was denied";
      code = ErrorCode::AccessDenied;
      break;
    case FolderErrorKind::Unavailable:
      prefix = "The drive or network folder is unavailable";
      code = ErrorCode::Unavailable;
      break;
    case FolderErrorKind::NotDirectory:
      prefix = kNotAFolder;
      code = ErrorCode::NotDirectory;
      break;
    case FolderErrorKind::Other:
      break;
    case FolderErrorKind::NotAFolder:
      return make_error(kNotAFolder, ErrorCode::NotDirectory);
    case FolderErrorKind::Plain:
      return make_error(error.text, ErrorCode::WorkspaceError);
  }
  return make_error(std::string(prefix) + " (" + error.text + ")", code);
}

bool is_path_identity(const WorkspaceIdentity& identity) { return identity.rfind("path:", 0) == 0; }

Result<WorkspaceFolder> resolve_folder(const std::string& path) {
  if (!platform::is_absolute_path(path)) return make_error(kAbsolutePathRequired, ErrorCode::WorkspaceError);

  auto opened = platform::FolderHandle::open(path);
  if (auto* failed = std::get_if<FolderError>(&opened)) {
    WorkspaceError error = workspace_error(*failed);
    if (failed->kind != FolderErrorKind::NotFound) return error;
    // A missing folder on a drive or share that is itself gone is an unreachable drive, not a
    // missing folder.
    auto root_error = platform::check_folder_root(path);
    if (!root_error) return error;
    WorkspaceError reported = workspace_error(*root_error);
    if (reported.code == ErrorCode::NotFound) reported.code = ErrorCode::Unavailable;
    return reported;
  }

  const auto& handle = std::get<platform::FolderHandle>(opened);
  auto identity = handle.identity();
  if (auto* failed = std::get_if<FolderError>(&identity)) return workspace_error(*failed);
  return WorkspaceFolder{path, std::get<std::string>(std::move(identity))};
}

Result<std::optional<std::string>> check_workspace(const Json* reference) {
  return check_workspace(reference, resolve_folder);
}

Result<std::optional<std::string>> check_workspace(
    const Json* reference, const std::function<Result<WorkspaceFolder>(const std::string&)>& resolve) {
  if (!reference || reference->is_null()) return std::optional<std::string>();
  const std::string* path = string_member(*reference, "path");
  auto folder = resolve(path ? *path : std::string());
  if (!folder) return std::move(folder).take_error();
  const std::string* identity = string_member(*reference, "identity");
  if (!identity || *identity != folder->identity) return make_error(kFolderChanged, ErrorCode::IdentityChanged);
  if (is_path_identity(folder->identity)) return make_error(kNoStableFolderId, ErrorCode::WorkspaceError);
  return std::optional<std::string>(folder->path);
}

}  // namespace aruv
