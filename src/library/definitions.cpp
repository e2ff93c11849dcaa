/*
 * Turns server entries from JSON or TOML configuration into definitions appended to an
 * AgentLibrary. The two readers take a file's content apart and hand each entry to add_definition,
 * which filters it, reads its fields, expands variables, fingerprints it and has it reviewed. An
 * id that is already listed is refused, so the order in which callers read their sources decides
 * which duplicate survives. Unreadable content becomes a problem on the library instead of
 * stopping the load.
 */
#include "library/definitions.h"

#include "library/env_refs.h"
#include "library/fingerprint.h"
#include "library/locations.h"
#include "library/review.h"
#include "library/toml_servers.h"
#include "util/json_numbers.h"
#include "util/text.h"

namespace aruv {

namespace {

// Profiles without a cwd setting run every server, global ones included, in the library's verified
// workspace. For the others the base follows the definition's own scope, and a relative cwd is
// joined to it: base "/w" with cwd "tools" gives "/w/tools". The cwd comes from the entry as
// written, so a reference inside it is not expanded.
std::string server_cwd(const LibraryContext& context, const LibraryProfile& profile, const ServerFields& written,
                       Transport transport, const std::optional<std::string>& workspace,
                       const std::optional<std::string>& library_workspace) {
  if (!profile.uses_cwd_setting) return library_workspace ? *library_workspace : context.neutral_folder;
  std::string base = workspace ? *workspace : context.neutral_folder;
  if (transport == Transport::Stdio && written.cwd) {
    const std::string& cwd = *written.cwd;
    return is_absolute_styled(context.style, cwd) ? cwd : join_styled(context.style, base, cwd);
  }
  return base;
}

}  // namespace

// An unrecognised type is not refused but falls through to the url and command test. An entry with
// both url and command is therefore Stdio unless its type says otherwise.
Transport transport_of(const ServerFields& written) {
  if (written.type) {
    if (*written.type == "streamable-http" || *written.type == "http") return Transport::Http;
    if (*written.type == "sse") return Transport::Sse;
  }
  if (written.url && !written.command) return Transport::Http;
  return Transport::Stdio;
}

Transport transport_of(const Json& raw) { return transport_of(read_server_fields(raw)); }

void add_definition(AgentLibrary& library, const LibraryContext& context, const std::string& name, const Json& raw,
                    const Json& typed, const std::string& source, const std::optional<std::string>& workspace) {
  const ConfigScope scope = workspace ? ConfigScope::Workspace : ConfigScope::Global;
  if (library.servers.size() >= kMaxServers) return;
  const LibraryProfile& profile = library_profile(context.agent);
  if (!profile.lists_own_entry && iequals_ascii(name, "aruv-browser")) return;
  if (name.size() > kMaxServerNameBytes) {
    library.add_problem(scope, "mcp", display_path(context.style, context.home, source),
                        "Skipped an MCP server whose name is longer than 256 bytes.");
    return;
  }
  McpServerDefinition def;
  def.name = name;
  def.scope = scope;
  def.id = std::string(scope_name(scope)) + ":" + name;
  // The id includes the scope, so a workspace and a global server may share a name; only a repeat
  // within one scope is dropped, without a problem.
  if (library.has_server(def.id)) return;
  def.raw = raw;
  def.written = read_server_fields(raw);
  def.transport = transport_of(def.written);
  // Hashes the unexpanded entry, so a changed environment variable does not change the
  // fingerprint, while an edit to the entry does.
  def.fingerprint = definition_fingerprint(scope, name, typed);
  def.typed = typed;
  std::optional<std::string> verified;
  if (library.workspace && library.workspace->ok()) verified = library.workspace->value();
  // The expanded entry is read and dropped: only its fields are kept.
  def.fields = profile.expands_references ? read_server_fields(expand_definition(raw, context.env, def.secrets))
                                          : def.written;
  def.cwd = server_cwd(context, profile, def.written, def.transport, workspace, verified);
  review_definition(def, context);
  def.source = display_path(context.style, context.home, source);
  library.servers.push_back(std::move(def));
}

std::optional<Json> read_json_config(AgentLibrary& library, const LibraryContext& context, const std::string& text,
                                     const std::string& path, ConfigScope scope) {
  auto parsed = parse_json_keeping_huge_numbers(text);
  if (!parsed) {
    library.add_problem(scope, "mcp", display_path(context.style, context.home, path), "Invalid JSON MCP configuration.");
    return std::nullopt;
  }
  return std::move(parsed).value();
}

// A missing "mcpServers" is normal and passes silently; one of the wrong type is reported. JSON
// has a single form of each entry, so it serves as both raw and typed.
void read_json_servers(AgentLibrary& library, const LibraryContext& context, const Json& holder,
                       const std::string& source, const std::optional<std::string>& workspace) {
  const ConfigScope scope = workspace ? ConfigScope::Workspace : ConfigScope::Global;
  if (!holder.is_object()) return;
  auto servers = holder.find("mcpServers");
  if (servers == holder.end()) return;
  if (!servers->is_object()) {
    library.add_problem(scope, "mcp", display_path(context.style, context.home, source), "Expected an mcpServers object.");
    return;
  }
  for (auto it = servers->begin(); it != servers->end(); ++it) {
    add_definition(library, context, it.key(), it.value(), it.value(), source, workspace);
  }
}

// A parse error yields one problem and none of the file's servers.
void read_toml_servers(AgentLibrary& library, const LibraryContext& context, const std::string& text,
                       const std::string& source, const std::optional<std::string>& workspace) {
  const ConfigScope scope = workspace ? ConfigScope::Workspace : ConfigScope::Global;
  auto servers = parse_toml_servers(text);
  if (!servers.ok()) {
    library.add_problem(scope, "mcp", display_path(context.style, context.home, source), servers.error().message);
    return;
  }
  for (auto& entry : *servers) {
    add_definition(library, context, entry.name, entry.raw, entry.typed, source, workspace);
  }
}

}  // namespace aruv
