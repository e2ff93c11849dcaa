/*
 * Decides whether a definition can be used and gives the reason when it cannot. find_reason
 * bundles the definition, its written and expanded fields, the agent's profile and the finished
 * rendering into a Subject, then walks kRules until a predicate holds. The order of the table sets
 * which reason wins, and it also protects later predicates that read fields an earlier one has
 * proved present. The rendering must come first, because the last two rules judge what it hid and
 * how long the detail became.
 */
#include "library/review_rules.h"

#include <array>
#include <string_view>

#include "library/locations.h"
#include "library/review.h"
#include "library/path_names.h"
#include "util/text.h"

namespace aruv {
namespace {

// Compared with the program's name without folder or extension, ignoring ASCII case, so
// "/bin/bash" and "CMD.EXE" both match.
constexpr std::array<std::string_view, 7> kShellPrograms = {"sh", "bash", "zsh", "wsl", "cmd", "pwsh", "powershell"};

constexpr const char* kInvalidName = "The server name is invalid.";
constexpr const char* kInvalidUrl = "A valid HTTP URL is required.";

// A check of form only: a lower-case http or https scheme, no control characters or whitespace,
// and something before the first "/", "?" or "#". The host itself is not parsed.
bool is_valid_http_url(const std::optional<std::string>& value) {
  if (!value) return false;
  const std::string& url = *value;
  std::string_view rest;
  if (url.rfind("https://", 0) == 0) {
    rest = std::string_view(url).substr(8);
  } else if (url.rfind("http://", 0) == 0) {
    rest = std::string_view(url).substr(7);
  } else {
    return false;
  }
  for (char c : url) {
    // Where char is signed, the bytes of non-ASCII text are negative and would all count as below
    // 0x20 without this cast.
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
  // For an empty rest find_first_of returns npos, which is not 0, so emptiness needs its own test.
  return rest.find_first_of("/?#") != 0 && !rest.empty();
}

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// String values with non-empty keys free of NUL and "=", and values free of NUL.
bool is_valid_variable_map(const std::vector<NamedEntry>& entries) {
  for (const NamedEntry& entry : entries) {
    const std::string& name = entry.name;
    // "=" separates name from value in an environment block and NUL ends a string there, so either
    // would change which variable is set.
    if (name.empty() || has_nul(name) || name.find('=') != std::string::npos) return false;
    // An entry has no text when its JSON value was not a string, for example a number. An empty
    // string is accepted.
    if (!entry.text || has_nul(*entry.text)) return false;
  }
  return true;
}

// What every rule reads.
struct Subject {
  // The members are references, so a Subject must not outlive the arguments of find_reason.
  const McpServerDefinition& def;
  const LibraryContext& context;
  const Rendering& rendering;
  size_t detail_bytes;
  const ServerFields& written;   // as the configuration writes it
  const ServerFields& expanded;  // after the agent's expansion
  const LibraryProfile& profile;
  Transport transport;

  bool stdio() const { return transport == Transport::Stdio; }
  // Tests the URL after expansion, so one that starts with a reference is judged by what the
  // reference became.
  bool effective_url_valid() const { return is_valid_http_url(expanded.url); }
};

struct Rule {
  // True means that the definition is refused, not that it passes.
  bool (*applies)(const Subject&);
  const char* reason;
};

bool invalid_name(const Subject& s) { return !is_valid_server_name(s.def.name); }

// read_server_fields stores only a real boolean, so "enabled": "false" does not disable a server
// here.
bool disabled_by_setting(const Subject& s) { return s.profile.honours_enabled && s.written.enabled == false; }

// A missing type is accepted. A type that is present but not a string has no text and is refused,
// as is one that disagrees with the transport, apart from the "streamable-http" spelling of HTTP.
bool unsupported_type(const Subject& s) {
  if (!s.written.type_set) return false;
  const std::optional<std::string>& type = s.written.type;
  const bool accepted =
      type && (*type == transport_name(s.transport) || (s.transport == Transport::Http && *type == "streamable-http"));
  return !accepted;
}

bool unsupported_sse(const Subject& s) { return !s.profile.supports_sse && s.transport == Transport::Sse; }

bool refused_bearer_token(const Subject& s) { return !s.profile.takes_bearer_token && s.written.bearer_token_set; }

// All four maps are checked whatever the transport, so a bad header map also refuses a stdio
// server. A map that is null counts as absent.
bool invalid_variable_maps(const Subject& s) {
  const ServerFields& w = s.written;
  return w.map_not_object || !is_valid_variable_map(w.env) || !is_valid_variable_map(w.headers) ||
         !is_valid_variable_map(w.http_headers) || !is_valid_variable_map(w.env_http_headers);
}

bool refused_option_name(const Subject& s) {
  return !s.profile.takes_option_names && !s.def.name.empty() && s.def.name[0] == '-';
}

bool refused_env_file(const Subject& s) { return !s.profile.takes_env_file && s.written.env_file_set; }

bool refused_headers_helper(const Subject& s) {
  return !s.profile.takes_headers_helper && !s.stdio() && s.written.headers_helper_set;
}

bool invalid_sse_url(const Subject& s) { return s.transport == Transport::Sse && !s.effective_url_valid(); }

// Looks at the command as written; one made of whitespace alone counts as missing.
bool invalid_command(const Subject& s) {
  if (!s.stdio()) return false;
  const std::optional<std::string>& command = s.written.command;
  return !command || trim(*command).empty() || has_nul(*command);
}

bool invalid_args(const Subject& s) {
  // Leaving args out is fine, but "args": null is refused, because a value that is not an array
  // clears args_all_text.
  if (!s.stdio() || !s.written.args_set) return false;
  if (!s.written.args_all_text) return true;
  for (const std::string& arg : s.written.args)
    if (has_nul(arg)) return true;
  return false;
}

// A relative command path starts a different file in each folder, except where the folder is
// fixed: a workspace server, or a server whose absolute cwd setting is used. Some agents resolve
// it themselves.
bool relative_global_command(const Subject& s) {
  if (!s.stdio() || s.profile.resolves_relative_commands) return false;
  // Reading the written command without a check relies on invalid_command standing earlier in the
  // table.
  const std::string& program = s.expanded.command ? *s.expanded.command : *s.written.command;
  const std::optional<std::string>& raw_cwd = s.written.cwd;
  const PathStyle style = s.context.style;
  // A bare name such as "npx" has no separator and passes. For a global server "./server" or
  // "bin/server" is refused unless one of the other conditions holds.
  const bool path_ok = program.find_first_of("/\\") == std::string::npos || is_absolute_styled(style, program) ||
                       s.def.scope == ConfigScope::Workspace ||
                       (s.profile.uses_cwd_setting && raw_cwd && is_absolute_styled(style, *raw_cwd));
  return !path_ok;
}

bool invalid_http_url(const Subject& s) { return s.transport == Transport::Http && !s.effective_url_valid(); }

bool hidden_part_decides(const Subject& s) {
  if (!s.stdio()) return false;
  bool shell = false;
  if (s.expanded.command) {
    // Uses the expanded command, so a shell named through a reference is recognised too.
    std::string_view program = stem(file_name(*s.expanded.command));
    for (std::string_view name : kShellPrograms) shell = shell || iequals_ascii(program, name);
  }
  const Rendering& r = s.rendering;
  // A hidden ampersand matters only with a shell, where it can separate commands; to another
  // program it is plain text. The other two flags count for every stdio server.
  return r.display.may_decide || (shell && r.display.has_ampersand) || r.known_secret_decides;
}

// The length is taken before the detail is cut, so a definition whose end would not be shown is
// refused. Exactly kMaxDetailBytes is still accepted.
bool detail_too_long(const Subject& s) { return s.detail_bytes > kMaxDetailBytes; }

// Earlier rules may be relied on by later ones (a valid command before its path is read).
constexpr Rule kRules[] = {
    {invalid_name, kInvalidName},
    {disabled_by_setting, "Disabled in the Codex configuration."},
    {unsupported_type, "The MCP transport is unsupported."},
    {unsupported_sse, "Codex does not support SSE servers."},
    {refused_bearer_token, "Use bearer_token_env_var instead of bearer_token."},
    {invalid_variable_maps, "The environment or headers are invalid."},
    {refused_option_name, kInvalidName},
    {refused_env_file, "envFile loads settings that cannot be reviewed here."},
    {refused_headers_helper, "headersHelper runs a command that cannot be reviewed here."},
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
  // The initialisers must follow the order of Subject's members. The written and the expanded
  // fields have the same type, so swapping them would compile and make the rules read the wrong
  // set.
  const Subject subject{definition,         context,
                        rendering,          detail_bytes,
                        definition.written, definition.fields,
                        library_profile(context.agent), definition.transport};
  // The first match wins: a definition with both a bad name and no command reports the name.
  for (const Rule& rule : kRules)
    if (rule.applies(subject)) return std::string(rule.reason);
  return std::nullopt;
}

}  // namespace aruv
