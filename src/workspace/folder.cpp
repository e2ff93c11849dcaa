/*
 * Opens a workspace folder, reads its identity and checks it against a stored reference.
 * resolve_folder turns a path into a path and identity pair, passing platform failures through
 * workspace_error so that callers see workspace wording and codes. check_workspace then accepts
 * the reference only if the identity found now equals the stored one.
 */
#include "workspace/folder.h"

#include "platform/dirs.h"

namespace aruv {

// Codes without a case of their own keep the general prefix and become WorkspaceError; the
// platform's message follows in parentheses.
WorkspaceError workspace_error(const Error& error) {
  const char* prefix = "Cannot open the folder";
  ErrorCode code = ErrorCode::WorkspaceError;
  switch (error.code) {
    case ErrorCode::NotFound:
      prefix = "Folder not found";
      code = ErrorCode::NotFound;
      break;
    case ErrorCode::AccessDenied:
      prefix = "Access to the folder was denied";
      code = ErrorCode::AccessDenied;
      break;
    case ErrorCode::Unavailable:
      prefix = "The drive or network folder is unavailable";
      code = ErrorCode::Unavailable;
      break;
    case ErrorCode::NotDirectory:
      prefix = kNotAFolder;
      code = ErrorCode::NotDirectory;
      break;
    case ErrorCode::NotAFolder:
      return make_error(kNotAFolder, ErrorCode::NotDirectory);
    case ErrorCode::None:
      // An error without a code keeps its message as it is, with no prefix.
      return make_error(error.message, ErrorCode::WorkspaceError);
    default:
      break;
  }
  return make_error(std::string(prefix) + " (" + error.message + ")", code);
}

bool is_path_identity(const WorkspaceIdentity& identity) { return identity.rfind("path:", 0) == 0; }

Result<WorkspaceFolder> resolve_folder(const std::string& path) {
  if (!platform::is_absolute_path(path)) return make_error(kAbsolutePathRequired, ErrorCode::WorkspaceError);

  auto opened = platform::FolderHandle::open(path);
  if (!opened) {
    WorkspaceError error = workspace_error(opened.error());
    if (opened.error().code != ErrorCode::NotFound) return error;
    // A missing folder on a drive or share that is itself gone is an unreachable drive, not a
    // missing folder.
    auto root = platform::check_folder_root(path);
    // The root is reachable, so the folder itself is missing and the first error stands.
    if (root) return error;
    WorkspaceError reported = workspace_error(root.error());
    // A root that is not found would otherwise look like a missing folder to callers that branch
    // on the code.
    if (reported.code == ErrorCode::NotFound) reported.code = ErrorCode::Unavailable;
    return reported;
  }

  auto identity = opened->identity();
  if (!identity) return workspace_error(identity.error());
  return WorkspaceFolder{path, std::move(identity).value()};
}

Result<std::optional<std::string>> check_workspace(const Json* reference) {
  return check_workspace(reference, resolve_folder);
}

// Taking the resolver as a parameter lets a caller replace the real folder lookup. A null
// reference means no workspace and succeeds with an empty optional.
Result<std::optional<std::string>> check_workspace(
    const Json* reference, const std::function<Result<WorkspaceFolder>(const std::string&)>& resolve) {
  if (!reference || reference->is_null()) return std::optional<std::string>();
  const std::string* path = string_member(*reference, "path");
  auto folder = resolve(path ? *path : std::string());
  ARUV_TRY(folder);
  const std::string* identity = string_member(*reference, "identity");
  // A reference without a stored identity is treated like a mismatch, so a path alone is never
  // enough.
  if (!identity || *identity != folder->identity) return make_error(kFolderChanged, ErrorCode::IdentityChanged);
  // An identity starting with "path:" is refused even when it matches. The mismatch test runs
  // first, so a differing identity is reported as a changed folder.
  if (is_path_identity(folder->identity)) return make_error(kNoStableFolderId, ErrorCode::WorkspaceError);
  return std::optional<std::string>(folder->path);
}

}  // namespace aruv
