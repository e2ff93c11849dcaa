#include "library/review.h"

#include <array>
#include <vector>

#include "library/display_text.h"
#include "library/env_refs.h"
#include "library/locations.h"
#include "platform/folder_identity.h"
#include "secrets/redactors.h"
#include "secrets/secret_rules.h"
#include "secrets/secret_value.h"
#include "util/text.h"

namespace aruv {

namespace {

constexpr std::array<std::string_view, 20> kReservedNames = {
    "PATH",        "PATHEXT",    "COMSPEC",       "SYSTEMROOT",       "ENV",
    "BASH_ENV",    "NODE_PATH",  "NODE_OPTIONS",  "PYTHONPATH",       "PYTHONHOME",
    "PYTHONSTARTUP", "CLASSPATH", "JDK_JAVA_OPTIONS", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS",
    "PERL5LIB",    "PERL5OPT",   "RUBYLIB",       "RUBYOPT",          "PSMODULEPATH"};
constexpr std::array<std::string_view, 8> kReservedPrefixes = {"LD_",      "DYLD_", "DOTNET_", "CORECLR_",
                                                                "COR_",     "NPM_CONFIG_", "PIP_", "UV_"};
constexpr std::array<std::string_view, 7> kShellPrograms = {"sh", "bash", "zsh", "wsl", "cmd", "pwsh", "powershell"};

constexpr const char* kInvalidName = "The server name is invalid.";
constexpr const char* kInvalidUrl = "A valid HTTP URL is required.";

const Json* member_of(const Json& object, const char* key) { return object.is_object() ? member(object, key) : nullptr; }

const std::string* string_of(const Json& object, const char* key) {
  const Json* value = member_of(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The string members of an object member, in key order.
template <typename F>
void for_each_string_member(const Json& object, const char* key, F each) {
  const Json* value = member_of(object, key);
  if (!value || !value->is_object()) return;
  for (auto it = value->begin(); it != value->end(); ++it) {
    if (it->is_string()) each(it.key(), it->get_ref<const std::string&>());
  }
}

void add_with_bare(SecretSet& secrets, std::string_view value) {
  add_secret(secrets, value);
  add_secret(secrets, bare_credential(value));
}

void scan_tokens(SecretSet& secrets, const std::string& value) { (void)redact_tokens({value}, secrets); }

std::string_view file_name(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view stem(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string quote_token(const std::string& token) {
  bool plain = !token.empty() && token.find('"') == std::string::npos && !contains_whitespace(token);
  if (plain) return token;
  std::string out = "\"";
  for (char c : token) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// " (uses ${A}, ${B})" for the references in a value; empty when there are none.
std::string uses_note(const std::string& value) {
  std::string names;
  for (const EnvRef& ref : find_env_refs(value)) {
    if (!ref.is_identifier) continue;
    if (!names.empty()) names += ", ";
    names += "${" + ref.name + "}";
  }
  return names.empty() ? std::string() : " (uses " + names + ")";
}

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
  if (!value || value->is_null()) return true;
  if (!value->is_object()) return false;
  for (auto it = value->begin(); it != value->end(); ++it) {
    const std::string& name = it.key();
    if (name.empty() || name.find('\0') != std::string::npos || name.find('=') != std::string::npos) return false;
    if (!it->is_string() || it->get_ref<const std::string&>().find('\0') != std::string::npos) return false;
  }
  return true;
}

bool is_absolute_styled(PathStyle style, std::string_view path) {
  if (style == PathStyle::Windows) return platform::is_absolute_windows_path(path);
  return !path.empty() && path[0] == '/';
}

void collect_secrets(McpServerDefinition& def, const LibraryContext& context) {
  SecretSet& secrets = def.secrets;
  const Json& raw = def.raw;
  for (const Json* source : {&def.raw, &def.effective}) {
    for_each_string_member(*source, "env", [&](const std::string& name, const std::string& value) {
      if (is_secret_name(name) || looks_like_secret_value(value)) add_with_bare(secrets, value);
      scan_tokens(secrets, value);
    });
    for (const char* key : {"headers", "http_headers"}) {
      for_each_string_member(*source, key, [&](const std::string&, const std::string& value) {
        add_with_bare(secrets, value);
        scan_tokens(secrets, value);
      });
    }
  }
  if (const std::string* token = string_of(raw, "bearer_token")) add_with_bare(secrets, *token);

  auto forward = [&](const std::string& name, bool always_secret) {
    if (!context.env) return;
    auto value = context.env(name);
    if (!value) return;
    if (always_secret || is_secret_name(name) || looks_like_secret_value(*value)) add_with_bare(secrets, *value);
  };
  if (const Json* vars = member_of(raw, "env_vars"); vars && vars->is_array()) {
    for (const Json& item : *vars) {
      if (item.is_string()) forward(item.get<std::string>(), false);
      // An object names its variable too, as the detail lines and the forwarding do.
      if (const std::string* name = string_of(item, "name")) forward(*name, false);
    }
  }
  for_each_string_member(raw, "env_http_headers", [&](const std::string&, const std::string& variable) {
    forward(variable, true);
  });
  if (const std::string* variable = string_of(raw, "bearer_token_env_var")) forward(*variable, true);

  std::vector<std::string> args;
  if (const Json* list = member_of(raw, "args"); list && list->is_array()) {
    for (const Json& item : *list) {
      if (item.is_string()) args.push_back(item.get<std::string>());
    }
  }
  (void)redact_tokens(args, secrets);
  if (const std::string* command = string_of(raw, "command")) scan_tokens(secrets, *command);
  if (const std::string* url = string_of(raw, "url")) scan_tokens(secrets, *url);
}

struct Rendering {
  std::vector<std::string> lines;
  std::string summary_label;
  SecretSet display;              // what the command-line redactor hid while rendering
  bool known_secret_decides = false;  // a known secret sat in something that decides what runs
};

void render_stdio(const McpServerDefinition& def, const LibraryContext& context, Rendering& out) {
  const Json& raw = def.raw;
  std::vector<std::string> tokens;
  if (const std::string* command = string_of(raw, "command")) tokens.push_back(*command);
  if (const Json* list = member_of(raw, "args"); list && list->is_array()) {
    for (const Json& item : *list) {
      if (item.is_string()) tokens.push_back(item.get<std::string>());
    }
  }
  std::vector<std::string> rendered = redact_tokens(tokens, out.display);
  std::string line;
  for (auto& token : rendered) {
    std::string hidden = redact_text(def.secrets, token);
    if (hidden != token) out.known_secret_decides = true;
    token = std::move(hidden);
    if (!line.empty()) line += ' ';
    line += quote_token(token);
  }
  out.lines.push_back(line);

  if (!rendered.empty()) {
    out.summary_label = std::string(file_name(rendered[0]));
    if (out.summary_label.empty()) out.summary_label = rendered[0];
    for (size_t i = 1; i < rendered.size(); ++i) {
      const std::string& token = rendered[i];
      if (token == "-y" || token == "--yes" || token == "-q" || token == "--quiet") continue;
      if (token.empty() || token[0] != '-') out.summary_label += " " + token;
      break;
    }
  }

  const bool notes = context.agent != AgentId::Codex;
  for_each_string_member(raw, "env", [&](const std::string& name, const std::string& value) {
    if (is_launch_variable(name) && !is_secret_name(name)) {
      std::string shown = redact_tokens({value}, out.display).front();
      std::string hidden = redact_text(def.secrets, shown);
      if (hidden != shown) out.known_secret_decides = true;
      out.lines.push_back("env: " + name + "=" + hidden);
    } else {
      out.lines.push_back("env: " + name + (notes ? uses_note(value) : std::string()));
    }
  });
  if (context.agent == AgentId::Codex) {
    if (const Json* vars = member_of(raw, "env_vars"); vars && vars->is_array()) {
      for (const Json& item : *vars) {
        const std::string* name = item.is_string() ? &item.get_ref<const std::string&>() : string_of(item, "name");
        if (name) out.lines.push_back("env: " + *name + " (from this computer)");
      }
    }
  }
  const std::string cwd = display_path(context.style, context.home, def.cwd);
  std::string cwd_shown = redact_text(def.secrets, cwd);
  if (cwd_shown != cwd) out.known_secret_decides = true;
  out.lines.push_back("cwd: " + cwd_shown);
  if (const std::string* setting = string_of(raw, "cwd"); setting && context.agent != AgentId::Codex) {
    std::string shown = redact_text(def.secrets, *setting);
    if (shown != *setting) out.known_secret_decides = true;
    const char* label = context.agent == AgentId::Claude ? "cwd setting, not used by Claude Code" : "cwd setting";
    out.lines.push_back(std::string(label) + ": " + shown);
  }
}

void render_remote(const McpServerDefinition& def, const LibraryContext& context, Rendering& out) {
  const Json& raw = def.raw;
  std::string url;
  if (const std::string* written = string_of(raw, "url")) {
    SecretSet scratch;
    url = redact_text(def.secrets, redact_tokens({*written}, scratch).front());
    out.lines.push_back(url);
  }
  for (const char* key : {"headers", "http_headers"}) {
    for_each_string_member(raw, key, [&](const std::string& name, const std::string& value) {
      out.lines.push_back("header: " + name + uses_note(value));
    });
  }
  if (context.agent == AgentId::Codex) {
    for_each_string_member(raw, "env_http_headers", [&](const std::string& name, const std::string& variable) {
      out.lines.push_back("header: " + name + " (from env " + variable + ")");
    });
    if (const std::string* variable = string_of(raw, "bearer_token_env_var")) {
      out.lines.push_back("bearer token: from env " + *variable);
    }
  }
  if (size_t scheme = url.find("://"); scheme != std::string::npos) {
    std::string_view rest = std::string_view(url).substr(scheme + 3);
    out.summary_label = std::string(rest.substr(0, rest.find_first_of("/?#")));
  }
}

std::optional<std::string> find_reason(const McpServerDefinition& def, const LibraryContext& context,
                                       const Rendering& rendering, size_t detail_bytes) {
  const Json& raw = def.raw;
  const AgentId agent = context.agent;
  const Transport transport = def.transport;
  if (!is_valid_server_name(def.name)) return kInvalidName;
  if (agent == AgentId::Codex) {
    if (const Json* enabled = member_of(raw, "enabled"); enabled && enabled->is_boolean() && !enabled->get<bool>()) {
      return "Disabled in the Codex configuration.";
    }
  }
  if (const Json* type = member_of(raw, "type")) {
    bool accepted = type->is_string() && (*type == transport_name(transport) ||
                                          (transport == Transport::Http && *type == "streamable-http"));
    if (!accepted) return "The MCP transport is unsupported.";
  }
  if (agent == AgentId::Codex && transport == Transport::Sse) return "Codex does not support SSE servers.";
  if (agent == AgentId::Codex && member_of(raw, "bearer_token")) return "Use bearer_token_env_var instead of bearer_token.";
  for (const char* key : {"env", "headers", "http_headers", "env_http_headers"}) {
    if (!is_valid_variable_map(raw, key)) return "The environment or headers are invalid.";
  }
  if (agent == AgentId::Cursor && !def.name.empty() && def.name[0] == '-') return kInvalidName;
  if (agent == AgentId::Cursor && member_of(raw, "envFile")) return "envFile loads settings that cannot be reviewed here.";
  if (agent == AgentId::Claude && transport != Transport::Stdio && member_of(raw, "headersHelper")) {
    return "headersHelper runs a command that cannot be reviewed here.";
  }
  const Json null_value;
  const Json* effective_url = member_of(def.effective, "url");
  if (transport == Transport::Sse && !is_valid_http_url(effective_url ? *effective_url : null_value)) return kInvalidUrl;
  if (transport == Transport::Stdio) {
    const std::string* command = string_of(raw, "command");
    if (!command || trim(*command).empty() || command->find('\0') != std::string::npos) {
      return "A valid command is required.";
    }
    if (const Json* args = member_of(raw, "args")) {
      bool valid = args->is_array();
      for (const Json& item : valid ? *args : Json::array()) {
        if (!item.is_string() || item.get_ref<const std::string&>().find('\0') != std::string::npos) valid = false;
      }
      if (!valid) return "The command arguments are invalid.";
    }
    const std::string* effective_command = string_of(def.effective, "command");
    const std::string program = effective_command ? *effective_command : *command;
    const std::string* raw_cwd = string_of(raw, "cwd");
    const bool path_ok = program.find_first_of("/\\") == std::string::npos || is_absolute_styled(context.style, program) ||
                         def.scope == ConfigScope::Workspace ||
                         (agent == AgentId::Codex && raw_cwd && is_absolute_styled(context.style, *raw_cwd));
    if (!path_ok && agent != AgentId::Cursor) {
      return "A global server needs an absolute command path. A relative one can start a different file in each folder.";
    }
  }
  if (transport == Transport::Http && !is_valid_http_url(effective_url ? *effective_url : null_value)) return kInvalidUrl;
  if (transport == Transport::Stdio) {
    const std::string* effective_command = string_of(def.effective, "command");
    bool shell = false;
    if (effective_command) {
      std::string_view program = stem(file_name(*effective_command));
      for (std::string_view name : kShellPrograms) shell = shell || iequals_ascii(program, name);
    }
    if (rendering.display.may_decide || (shell && rendering.display.has_ampersand) || rendering.known_secret_decides) {
      return "Part of it must be hidden as a secret but may decide what runs. Move secrets to env or headers.";
    }
  }
  if (detail_bytes > kMaxDetailBytes) return "It is too long to review in full.";
  return std::nullopt;
}

}  // namespace

bool is_valid_server_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!is_ascii_alnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

bool is_launch_variable(std::string_view name) {
  for (std::string_view exact : kReservedNames) {
    if (iequals_ascii(name, exact)) return true;
  }
  for (std::string_view prefix : kReservedPrefixes) {
    if (istarts_with_ascii(name, prefix)) return true;
  }
  return false;
}

void review_definition(McpServerDefinition& def, const LibraryContext& context) {
  collect_secrets(def, context);
  Rendering rendering;
  if (def.transport == Transport::Stdio) {
    render_stdio(def, context, rendering);
  } else {
    render_remote(def, context, rendering);
  }
  std::string detail;
  for (size_t i = 0; i < rendering.lines.size(); ++i) {
    if (i > 0) detail += '\n';
    detail += escape_display(rendering.lines[i]);
  }
  const size_t detail_bytes = detail.size();
  def.summary = cut_display(escape_display(std::string(transport_name(def.transport)) + " \u00B7 " + rendering.summary_label),
                            kMaxSummaryBytes);
  def.detail = cut_display(std::move(detail), kMaxDetailBytes);
  def.reason = find_reason(def, context, rendering, detail_bytes);
}

}  // namespace aruv
