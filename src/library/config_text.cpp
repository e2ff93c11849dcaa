/*
 * Reads configuration files through the platform's bounded reads and turns their bytes into UTF-8
 * text. read_config_bytes is the outermost step: it calls read_scoped_text, which picks the link
 * rules for the scope, and both kinds of read end in decoded. Errors travel up as results until
 * read_config_bytes turns them into a problem in the library.
 */
#include "library/config_text.h"

#include "library/locations.h"
#include "platform/config_files.h"
#include "util/utf8.h"

namespace aruv {

// The mark is itself valid UTF-8, so the check may come first. A file holding only the mark gives
// an empty text, not a failure.
std::optional<std::string> decode_config_bytes(std::string bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  return bytes;
}

// The division drops any remainder, so the message is exact only for whole megabytes.
std::string cannot_read_mcp_message(size_t max_bytes) {
  if (max_bytes == kMaxConfigBytes) return kCannotReadMcp;
  constexpr size_t kMegabyte = 1024 * 1024;
  return "Cannot read the MCP configuration. It must be a UTF-8 file of at most " + std::to_string(max_bytes / kMegabyte) +
         " MB.";
}

namespace {

// A failed read keeps its own error code, which lets read_config_bytes tell a missing file from
// the rest.
Result<std::string> decoded(Result<std::string> read) {
  ARUV_ASSIGN_OR_RETURN(std::string bytes, std::move(read));
  auto text = decode_config_bytes(std::move(bytes));
  if (!text) return Error("Not UTF-8 text", ErrorCode::Unsupported);
  return std::move(*text);
}

}  // namespace

Result<std::string> read_config_text(const std::string& path, size_t max_bytes, bool follow_links) {
  return decoded(platform::read_bounded_file(path, max_bytes, follow_links));
}

Result<std::string> read_workspace_text(const std::string& workspace, const std::string& path, size_t max_bytes) {
  return decoded(platform::read_bounded_file_below(workspace, path, max_bytes));
}

// A workspace that failed its check gives nothing too. read_scoped_text then uses the plain read,
// but still without following links, since that needs the global scope.
std::optional<std::string> link_free_root(const AgentLibrary& library, ConfigScope scope) {
  if (scope != ConfigScope::Workspace || !library.workspace || !library.workspace->ok()) return std::nullopt;
  return library.workspace->value();
}

Result<std::string> read_scoped_text(const AgentLibrary& library, ConfigScope scope, const std::string& path, size_t max_bytes) {
  if (auto root = link_free_root(library, scope)) return read_workspace_text(*root, path, max_bytes);
  // The user's own files may be links where the OS allows it; a workspace is someone else's tree.
  const bool follow = scope == ConfigScope::Global && platform::global_config_links_allowed();
  return read_config_text(path, max_bytes, follow);
}

std::optional<std::string> read_config_bytes(AgentLibrary& library, const LibraryContext& context,
                                             const std::string& path, ConfigScope scope, size_t max_bytes) {
  Result<std::string> read = read_scoped_text(library, scope, path, max_bytes);
  if (read.ok()) return std::move(read).value();
  // Most agents' files are optional, so a missing one is no problem to report.
  if (read.error().code != ErrorCode::NotFound) {
    library.add_problem(scope, "mcp", display_path(context.style, context.home, path), cannot_read_mcp_message(max_bytes));
  }
  return std::nullopt;
}

}  // namespace aruv
