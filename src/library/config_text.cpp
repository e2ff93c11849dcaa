#include "library/config_text.h"

#include "library/locations.h"
#include "platform/config_files.h"
#include "util/utf8.h"

namespace aruv {

std::optional<std::string> decode_config_bytes(std::string bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  return bytes;
}

std::string cannot_read_mcp_message(size_t max_bytes) {
  if (max_bytes == kMaxConfigBytes) return kCannotReadMcp;
  constexpr size_t kMegabyte = 1024 * 1024;
  return "Cannot read the MCP configuration. It must be a UTF-8 file of at most " + std::to_string(max_bytes / kMegabyte) +
         " MB.";
}

namespace {

ConfigText decoded(platform::BoundedRead read) {
  if (read.status == platform::BoundedRead::Status::Missing) return {ConfigRead::Missing, {}};
  if (read.status != platform::BoundedRead::Status::Ok) return {ConfigRead::Failed, {}};
  auto text = decode_config_bytes(std::move(read.bytes));
  if (!text) return {ConfigRead::Failed, {}};
  return {ConfigRead::Ok, std::move(*text)};
}

}  // namespace

ConfigText read_config_text(const std::string& path, size_t max_bytes, bool follow_links) {
  return decoded(platform::read_bounded_file(path, max_bytes, follow_links));
}

ConfigText read_workspace_text(const std::string& workspace, const std::string& path, size_t max_bytes) {
  return decoded(platform::read_bounded_file_below(workspace, path, max_bytes));
}

std::optional<std::string> link_free_root(const AgentLibrary& library, ConfigScope scope) {
  if (scope != ConfigScope::Workspace || !library.workspace || !library.workspace->ok()) return std::nullopt;
  return library.workspace->value();
}

ConfigText read_scoped_text(const AgentLibrary& library, ConfigScope scope, const std::string& path, size_t max_bytes) {
  if (auto root = link_free_root(library, scope)) return read_workspace_text(*root, path, max_bytes);
  // The user's own files may be links where the OS allows it; a workspace is someone else's tree.
  const bool follow = scope == ConfigScope::Global && platform::global_config_links_allowed();
  return read_config_text(path, max_bytes, follow);
}

std::optional<std::string> read_config_bytes(AgentLibrary& library, const LibraryContext& context,
                                             const std::string& path, ConfigScope scope, size_t max_bytes) {
  ConfigText read = read_scoped_text(library, scope, path, max_bytes);
  if (read.status == ConfigRead::Missing) return std::nullopt;
  if (read.status == ConfigRead::Failed) {
    library.add_problem(scope, "mcp", display_path(context.style, context.home, path), cannot_read_mcp_message(max_bytes));
    return std::nullopt;
  }
  return std::move(read.text);
}

}  // namespace aruv
