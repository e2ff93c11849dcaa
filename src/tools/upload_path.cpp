/*
 * Turns the agent's path argument into the canonical path of a regular file under an allowed root,
 * or into an error text. resolve_upload_path takes the roots from the environment and leaves the
 * checks to resolve_upload_path_in.
 */
#include "tools/upload_path.h"

#include "platform/canonical_path.h"
#include "platform/env.h"
#include "platform/program_files.h"

namespace aruv {

Result<std::string> resolve_upload_path_in(const std::optional<std::string>& roots, const Json* value) {
  if (!roots) {
    return make_error(
        "upload_file is off. Set ARUV_BROWSER_UPLOAD_ROOTS in this MCP server's environment to the directories "
        "agents may upload from.");
  }
  if (!value || !value->is_string()) return make_error("Invalid path");
  const std::string& given = value->get_ref<const std::string&>();
  auto canonical = platform::canonical_path(given);
  if (!canonical) return make_error("No file at " + given);
  if (!platform::is_regular_file(*canonical)) return make_error(given + " is not a file");
  // One matching root is enough. An entry that does not resolve is skipped, so a stale directory
  // in the list does not disable the others. Both sides have been through canonical_path, so like
  // is compared with like.
  for (const std::string& entry : platform::split_path_list(*roots)) {
    auto root = platform::canonical_path(entry);
    if (root && platform::canonical_path_within(*root, *canonical)) return std::move(canonical).value();
  }
  return make_error(given + " is outside ARUV_BROWSER_UPLOAD_ROOTS");
}

Result<std::string> resolve_upload_path(const Json* value) {
  auto roots = platform::env_var("ARUV_BROWSER_UPLOAD_ROOTS");
  // A value that is not valid Unicode cannot name our directories; treat it as unset.
  std::optional<std::string> list = roots ? *roots : std::nullopt;
  return resolve_upload_path_in(list, value);
}

}  // namespace aruv
