#pragma once
// A workspace folder and its identity: resolving a path the user chose, and the guard that
// refuses a folder that is no longer the one the user chose.
#include <functional>
#include <optional>
#include <string>

#include "platform/folder_identity.h"
#include "util/json.h"
#include "util/result.h"

namespace aruv {

// "file:…", "file-legacy:…" or "path:…"; see platform/folder_identity.h for the layouts.
using WorkspaceIdentity = std::string;

struct WorkspaceFolder {
  std::string path;  // exactly as given, never canonicalised
  WorkspaceIdentity identity;
};

// A message for the user and its code ("not_found", "access_denied", "unavailable",
// "not_directory", "identity_changed", "picker_busy", "workspace_error").
using WorkspaceError = Error;

inline constexpr const char* kAbsolutePathRequired = "An absolute folder path is required";
inline constexpr const char* kNotAFolder = "The path is not a folder";
inline constexpr const char* kFolderChanged = "The folder has changed. Choose the workspace again.";
inline constexpr const char* kNoStableFolderId =
    "The filesystem does not provide a stable folder ID. Choose a workspace on a drive that supports folder IDs.";

// The user's message and code for a folder failure: system errors read "{prefix} ({system text})".
WorkspaceError workspace_error(const Error& error);

bool is_path_identity(const WorkspaceIdentity& identity);

Result<WorkspaceFolder> resolve_folder(const std::string& path);

// The workspace reference of a chat or probe request (the request's "workspace" member, nullptr
// when absent): nullopt for no workspace, else the verified folder path as sent.
Result<std::optional<std::string>> check_workspace(const Json* reference);
// The same with the folder resolver given (tests use it to reach file systems this machine lacks).
Result<std::optional<std::string>> check_workspace(
    const Json* reference, const std::function<Result<WorkspaceFolder>(const std::string&)>& resolve);

}  // namespace aruv
