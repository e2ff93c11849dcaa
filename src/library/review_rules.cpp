/*
 * Decides whether a definition can be used by walking a fixed table of rules and returning the
 * reason of the first that applies. Each rule is a predicate over a Subject, which bundles the
 * inputs of one find_reason call. The table's order matters twice: it picks which of several
 * problems is reported, and it lets a later rule read a member that an earlier one has checked.
 * Most rules look at the raw entry; the URL, the program and the shell test use the effective one.
 */
#include "library/review_rules.h"

#include <array>
#include <string_view>

#include "library/locations.h"
#include "library/review.h"
#include "library/review_members.h"
#include "util/text.h"

namespace aruv {
namespace {

// Compared in any case with the file name without its extension, so both "CMD.EXE" and "/bin/bash"
// match.
constexpr std::array<std::string_view, 7> kShellPrograms = {"sh", "bash", "zsh", "wsl", "cmd", "pwsh", "powershell"};

constexpr const char* kInvalidName = "The server name is invalid.";
constexpr const char* kInvalidUrl = "A valid HTTP URL is required.";

// The scheme must be in lower case, and control characters and whitespace are refused anywhere.
// The host is not parsed: something other than "/", "?" or "#" must follow the scheme, so a bare
// scheme fails.
bool is_valid_http_url(const Json& value) {
  if (!value.is_string()) return false;
  const std::string& url = value.get_ref<const std::string&>();
  std::string_view rest;
  if (url.rfind("https://", 0) == 0) {
    rest = std::string_view(url).substr(8);
  } else if (url.rfind("http://", 0) == 0) {
    rest = std::string_view(url).substr(7);
  } else {
    return false;
  }
  for (char c : url) {
    // char may be signed, and without the cast a UTF-8 byte such as 0xE9 would be negative and
    // pass for a control character.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  if (contains_whitespace(url)) return false;
  // C1 controls are two-byte sequences C2 80..C2 9F.
  for (size_t i = 0; i + 1 < url.size(); ++i) {
    if (static_cast<unsigned char>(url[i]) == 0xC2 && static_cast<unsigned char>(url[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(url[i + 1]) <= 0x9F) {
      return false;
    }
  }
  return rest.find_first_of("/?#") != 0 && !rest.empty();
}

// An object of string values with non-empty keys free of NUL and "=", and values free of NUL.
bool is_valid_variable_map(const Json& object, const char* key) {
  const Json* value = member_of(object, key);
  // The map is optional, so absent and null are both valid, but an array or a string in its place
  // is not.
  if (!value || value->is_null()) return true;
  if (!value->is_object()) return false;
  for (auto it = value->begin(); it != value->end(); ++it) {
    const std::string& name = it.key();
    // An environment is passed as NAME=value strings ended by NUL, so these characters would
    // change which variable or value the process receives.
    if (name.empty() || name.find('\0') != std::string::npos || name.find('=') != std::string::npos) return false;
    if (!it->is_string() || it->get_ref<const std::string&>().find('\0') != std::string::npos) return false;
  }
  return true;
}

// What every rule reads.
struct Subject {
  // References into the arguments of find_reason, so a Subject must not outlive that call.
  const McpServerDefinition& def;
  const LibraryContext& context;
  const Rendering& rendering;
  size_t detail_bytes;
  const Json& raw;
  AgentId agent;
  Transport transport;

  bool stdio() const { return transport == Transport::Stdio; }
  bool effective_url_valid() const {
    const Json* url = member_of(def.effective, "url");
    // A missing URL becomes a null Json, which is not a string and therefore fails the check.
    return is_valid_http_url(url ? *url : Json());
  }
};

struct Rule {
  // Returns true when the definition has to be refused. A plain function pointer lets the table be
  // constexpr.
  bool (*applies)(const Subject&);
  const char* reason;
};

bool invalid_name(const Subject& s) { return !is_valid_server_name(s.def.name); }

bool disabled_in_codex(const Subject& s) {
  const Json* enabled = member_of(s.raw, "enabled");
  // Only an explicit false disables; a missing or non-boolean "enabled" does not.
  return s.agent == AgentId::Codex && enabled && enabled->is_boolean() && !enabled->get<bool>();
}

bool unsupported_type(const Subject& s) {
  const Json* type = member_of(s.raw, "type");
  if (!type) return false;
  // "type" may be left out, but if present it must name the transport already chosen, with one
  // more spelling allowed for Http. A value that is not a string is refused.
  const bool accepted = type->is_string() && (*type == transport_name(s.transport) ||
                                              (s.transport == Transport::Http && *type == "streamable-http"));
  return !accepted;
}

bool sse_for_codex(const Subject& s) { return s.agent == AgentId::Codex && s.transport == Transport::Sse; }

// Presence alone counts, so an empty bearer_token is refused as well.
bool bearer_token_for_codex(const Subject& s) { return s.agent == AgentId::Codex && member_of(s.raw, "bearer_token"); }

bool invalid_variable_maps(const Subject& s) {
  // All four maps are checked for every agent and transport, so a malformed "headers" refuses a
  // stdio entry too.
  for (const char* key : {"env", "headers", "http_headers", "env_http_headers"})
    if (!is_valid_variable_map(s.raw, key)) return true;
  return false;
}

bool option_name_for_cursor(const Subject& s) {
  // is_valid_server_name lets a leading hyphen through, but on a command line such a name reads as
  // an option.
  return s.agent == AgentId::Cursor && !s.def.name.empty() && s.def.name[0] == '-';
}

bool env_file_for_cursor(const Subject& s) { return s.agent == AgentId::Cursor && member_of(s.raw, "envFile"); }

bool headers_helper_for_claude(const Subject& s) {
  // A stdio entry with headersHelper is not refused by this rule.
  return s.agent == AgentId::Claude && !s.stdio() && member_of(s.raw, "headersHelper");
}

bool invalid_sse_url(const Subject& s) { return s.transport == Transport::Sse && !s.effective_url_valid(); }

bool invalid_command(const Subject& s) {
  if (!s.stdio()) return false;
  const std::string* command = string_of(s.raw, "command");
  // A NUL would end the command early when it is passed as a C string, and so name a different
  // program.
  return !command || trim(*command).empty() || command->find('\0') != std::string::npos;
}

bool invalid_args(const Subject& s) {
  const Json* args = s.stdio() ? member_of(s.raw, "args") : nullptr;
  if (!args) return false;
  // Unlike the variable maps, args does not accept null: it is present but not an array.
  if (!args->is_array()) return true;
  for (const Json& item : *args)
    if (!item.is_string() || item.get_ref<const std::string&>().find('\0') != std::string::npos) return true;
  return false;
}

// A relative command path starts a different file in each folder, except where the folder is
// fixed: a workspace server, or a Codex server with an absolute cwd. Cursor resolves it itself.
bool relative_global_command(const Subject& s) {
  if (!s.stdio() || s.agent == AgentId::Cursor) return false;
  const std::string* effective_command = string_of(s.def.effective, "command");
  // Dereferencing the raw command relies on invalid_command coming earlier in kRules, which proves
  // that it is a string. Moved above that rule, this would read through a null pointer.
  const std::string program = effective_command ? *effective_command : *string_of(s.raw, "command");
  const std::string* raw_cwd = string_of(s.raw, "cwd");
  const PathStyle style = s.context.style;
  // One true condition is enough. "npx" has no separator and passes; "./run.sh" in a global Claude
  // entry meets none of the four and is refused.
  const bool path_ok = program.find_first_of("/\\") == std::string::npos || is_absolute_styled(style, program) ||
                       s.def.scope == ConfigScope::Workspace ||
                       (s.agent == AgentId::Codex && raw_cwd && is_absolute_styled(style, *raw_cwd));
  return !path_ok;
}

bool invalid_http_url(const Subject& s) { return s.transport == Transport::Http && !s.effective_url_valid(); }

bool hidden_part_decides(const Subject& s) {
  if (!s.stdio()) return false;
  const std::string* effective_command = string_of(s.def.effective, "command");
  bool shell = false;
  if (effective_command) {
    std::string_view program = stem(file_name(*effective_command));
    for (std::string_view name : kShellPrograms) shell = shell || iequals_ascii(program, name);
  }
  const Rendering& r = s.rendering;
  // An ampersand matters only with a shell, where it can begin another command. The other two
  // flags refuse the definition whatever the program is.
  return r.display.may_decide || (shell && r.display.has_ampersand) || r.known_secret_decides;
}

// Exactly 2000 bytes still pass.
bool detail_too_long(const Subject& s) { return s.detail_bytes > kMaxDetailBytes; }

// Earlier rules may be relied on by later ones (a valid command before its path is read).
constexpr Rule kRules[] = {
    {invalid_name, kInvalidName},
    {disabled_in_codex, "Disabled in the Codex configuration."},
    {unsupported_type, "The MCP transport is unsupported."},
    {sse_for_codex, "Codex does not support SSE servers."},
    {bearer_token_for_codex, "Use bearer_token_env_var instead of bearer_token."},
    {invalid_variable_maps, "The environment or headers are invalid."},
    {option_name_for_cursor, kInvalidName},
    {env_file_for_cursor, "envFile loads settings that cannot be reviewed here."},
    {headers_helper_for_claude, "headersHelper runs a command that cannot be reviewed here."},
    {invalid_sse_url, kInvalidUrl},
    {invalid_command, "A valid command is required."},
    {invalid_args, "The command arguments are invalid."},
    {relative_global_command,
     "A global server needs an absolute command path. A relative one can start a different file in each folder."},
    {invalid_http_url, kInvalidUrl},
    {hidden_part_decides,
     "Part of it must be hidden as a secret but may decide what runs. Move secrets to env or headers."},
    {detail_too_long, "It is too long to review in full."},
};

}  // namespace

std::optional<std::string> find_reason(const McpServerDefinition& definition, const LibraryContext& context,
                                       const Rendering& rendering, size_t detail_bytes) {
  const Subject subject{definition, context, rendering, detail_bytes, definition.raw, context.agent, definition.transport};
  // Stops at the first hit, so a predicate runs only after all those before it returned false. The
  // unchecked reads in later rules depend on that.
  for (const Rule& rule : kRules)
    if (rule.applies(subject)) return std::string(rule.reason);
  return std::nullopt;
}

}  // namespace aruv
