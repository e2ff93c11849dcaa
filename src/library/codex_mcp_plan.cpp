/*
 * Plans one Codex run by taking the selected servers in order and trying each against what the
 * earlier accepted ones left behind: the variable registry and the remaining budget. A server
 * first passes the secret check and the two variable checks, which fill a per-server plan; its
 * overrides are then built from that plan and priced. Acceptance moves the plan into the result,
 * and refusal drops it whole with a notice, so a skipped server leaves no variables or
 * requirements. Earlier servers therefore win conflicts over variables and space.
 */
#include "library/codex_mcp_plan.h"

#include <algorithm>
#include <map>
#include <utility>

#include "agents/codex_toml.h"
#include "platform/command_line_budget.h"
#include "platform/env.h"
#include "secrets/redactors.h"
#include "util/text.h"

namespace aruv {
namespace {

// Variables a server may not set: the ones Codex and the child processes depend on.
constexpr std::string_view kFixedNames[] = {"TMP",     "TEMP",        "HOME",        "PATH",        "APPDATA",
                                            "COMSPEC", "PATHEXT",     "SYSTEMROOT",  "USERPROFILE", "LOCALAPPDATA"};
// Matched by prefix without regard to ASCII case. "ARUV_MCP_" also covers the names
// header_variable makes, so a server's own env entry cannot collide with a generated one.
constexpr std::string_view kReservedPrefixes[] = {"CODEX_", "OPENAI_", "ARUV_BROWSER_", "ARUV_MCP_"};
// A value shorter than this may well appear in a command by chance.
constexpr size_t kMinSecretOnCommandLine = 8;
constexpr const char* kSecretOnCommandLine =
    "Its command or URL contains a secret that Codex would show on its command line. Move it to env or headers.";
constexpr const char* kCommandLineFull = "The Codex command line is full. Turn on fewer or shorter servers.";
constexpr size_t kDashCCost = 5;  // the "-c" before each override

// What the selected servers need of one variable: a value, or that it stays unset.
using Requirement = std::optional<std::string>;
using VariableRegistry = std::map<std::string, Requirement>;

// Fills the first "{}" of the pattern. The pattern must contain one: without it find returns npos
// and replace throws std::out_of_range.
std::string with_name(std::string_view pattern, std::string_view name) {
  std::string out(pattern);
  out.replace(out.find("{}"), 2, name);
  return out;
}


bool is_url_transport(Transport transport) { return transport == Transport::Http || transport == Transport::Sse; }

// The tokens Codex would show: the URL of a remote server, else the command and its text args.
std::vector<std::string> command_line_tokens(const McpServerDefinition& definition) {
  std::vector<std::string> tokens;
  const ServerFields& fields = definition.fields;
  if (is_url_transport(definition.transport)) {
    if (fields.url) tokens.push_back(*fields.url);
    return tokens;
  }
  if (fields.command) tokens.push_back(*fields.command);
  tokens.insert(tokens.end(), fields.args.begin(), fields.args.end());
  return tokens;
}

// Two tests, since neither covers the other: the redactor reports a secret by changing a token,
// and the definition's known secrets are then searched for as substrings, so one embedded in a
// longer argument such as "--key=..." is found too.
bool secret_on_command_line(const McpServerDefinition& definition) {
  const std::vector<std::string> tokens = command_line_tokens(definition);
  SecretSet scratch;
  if (redact_tokens(tokens, scratch) != tokens) return true;
  for (const auto& secret : definition.secrets.values()) {
    if (secret.size() < kMinSecretOnCommandLine) continue;
    for (const auto& token : tokens)
      if (token.find(secret) != std::string::npos) return true;
  }
  return false;
}

// An environment entry is a NUL-terminated NAME=value string, so a name that is empty or holds '='
// or NUL cannot denote a variable.
bool usable_variable_name(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Records a requirement in the registry; false when another server already needs something else.
bool require(VariableRegistry& registry, std::string_view name, Requirement requirement) {
  // Upper-casing the key makes "Path" and "PATH" one variable. emplace keeps an existing entry, so
  // the first requirement stands and a later one passes just when it is equal; unset against unset
  // agrees, unset against an empty string does not.
  auto [it, inserted] = registry.emplace(upper_ascii(name), requirement);
  return inserted || it->second == requirement;
}

// One server's tentative share. The registry starts as a copy of the accepted servers'
// requirements and replaces the shared one if this server is accepted.
struct ServerPlan {
  std::vector<std::pair<std::string, std::string>> overrides;
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<std::string> forwarded;
  VariableRegistry registry;
};

// Steps that can refuse the server return its reason.
std::optional<std::string> check_set_variables(const McpServerDefinition& definition, const EnvLookup& env,
                                               ServerPlan& plan) {
  for (const auto& [name, value] : definition.fields.env) {
    if (!value) continue;
    const std::string& text = *value;
    bool fixed = false;
    for (std::string_view reserved : kFixedNames) fixed = fixed || iequals_ascii(name, reserved);
    if (fixed || is_reserved_variable(name)) return with_name("It sets the reserved environment variable {}.", name);
    // Unset here, or already set to the same text, is acceptable. A failed lookup is refused like
    // a different value, because agreement cannot be shown.
    auto own = env(name);
    if (!own || (own->has_value() && **own != text))
      return with_name("Its value for {} differs from this computer's environment.", name);
    if (!require(plan.registry, name, text))
      return with_name("Another selected server needs a different value for {}.", name);
    plan.environment.emplace_back(name, text);
    // add_stdio_overrides later lists these names in env_vars, so the override carries the name
    // while the value travels in the process environment.
    plan.forwarded.push_back(name);
  }
  return std::nullopt;
}

std::optional<std::string> check_read_variables(const McpServerDefinition& definition, const EnvLookup& env,
                                                ServerPlan& plan) {
  const ServerFields& fields = definition.fields;
  // Names come from three places: env_vars, the variables behind headers, and the bearer token
  // variable.
  std::vector<std::string> names = fields.env_vars;
  for (const auto& [header, variable] : fields.env_http_headers)
    if (variable) names.push_back(*variable);
  if (fields.bearer_token_env_var) names.push_back(*fields.bearer_token_env_var);

  for (const auto& name : names) {
    if (!usable_variable_name(name)) continue;
    if (is_reserved_variable(name)) return with_name("It reads the reserved environment variable {}.", name);
    // A variable the server sets itself was already registered with that value by
    // check_set_variables; requiring this computer's value as well could make the server conflict
    // with itself.
    bool set_by_server = false;
    for (const auto& entry : fields.env) set_by_server = set_by_server || iequals_ascii(entry.name, name);
    if (set_by_server) continue;
    auto own = env(name);
    Requirement keep = own ? *own : std::nullopt;  // not valid Unicode: it cannot be passed on, so unset
    // Pins the variable to its present state for the servers that follow. If this server reads
    // API_KEY while it is unset, a later one setting API_KEY=x passes the environment comparison
    // but is refused here, as its value would reach this server too.
    if (!require(plan.registry, name, keep))
      return with_name("Another selected server needs a different value for {}.", name);
  }
  return std::nullopt;
}

void add_url_overrides(const McpServerDefinition& definition, size_t position, ServerPlan& plan,
                       const std::function<void(std::string_view, std::string)>& add) {
  const ServerFields& fields = definition.fields;
  if (fields.url) add("url", toml_value(*fields.url));
  if (fields.bearer_token_env_var) add("bearer_token_env_var", toml_value(*fields.bearer_token_env_var));

  // Headers already tied to a variable go in first, so they take precedence over a literal value
  // for the same header.
  std::vector<std::pair<std::string, std::string>> mappings;  // header name, variable
  auto mapped = [&](std::string_view header) {
    for (const auto& mapping : mappings)
      if (iequals_ascii(mapping.first, header)) return true;
    return false;
  };
  for (const auto& [header, variable] : fields.env_http_headers)
    if (variable) mappings.emplace_back(header, *variable);
  for (size_t j = 0; j < fields.http_headers.size(); ++j) {
    const auto& [header, value] = fields.http_headers[j];
    // Header names compare without case, so "X-Key" and "x-key" yield one entry, the first mapped.
    if (mapped(header) || !value) continue;
    // The literal value moves into a generated variable and the override names just that variable.
    // Using j, the index in the full list, keeps names distinct when headers are skipped: server
    // 1, header 2 gives ARUV_MCP_SECRET_1_2.
    std::string variable = header_variable(position, j);
    plan.environment.emplace_back(variable, *value);
    mappings.emplace_back(header, std::move(variable));
  }
  if (mappings.empty()) return;
  std::string table = "{";
  for (const auto& [header, variable] : mappings) {
    if (table.size() > 1) table += ',';
    table += toml_value(header) + "=" + toml_value(variable);
  }
  add("env_http_headers", table + "}");
}

void add_stdio_overrides(const McpServerDefinition& definition, ServerPlan& plan,
                         const std::function<void(std::string_view, std::string)>& add) {
  const ServerFields& fields = definition.fields;
  if (fields.command) add("command", toml_value(*fields.command));
  add("args", toml_string_list(fields.args));
  // Needs check_set_variables to have run, since that fills the forwarded names. Those come first,
  // then the env_vars not yet listed by exact spelling.
  std::vector<std::string> forward = plan.forwarded;
  for (const auto& name : fields.env_vars)
    if (std::find(forward.begin(), forward.end(), name) == forward.end()) forward.push_back(name);
  if (!forward.empty()) add("env_vars", toml_string_list(forward));
  add("cwd", toml_value(definition.cwd));
}

void add_overrides(const McpServerDefinition& definition, size_t position, ServerPlan& plan) {
  // A server named docs gets keys such as "mcp_servers.docs.url".
  const std::string prefix = "mcp_servers." + definition.name + ".";
  auto add = [&](std::string_view key, std::string value) { plan.overrides.emplace_back(prefix + std::string(key), std::move(value)); };
  if (is_url_transport(definition.transport)) add_url_overrides(definition, position, plan, add);
  else add_stdio_overrides(definition, plan, add);
  for (const auto& [key, value] : definition.fields.settings) add(key, toml_value(value));
  // Selecting a server for the turn is the user's approval; Codex would otherwise refuse every call.
  add("default_tools_approval_mode", toml_value("approve"));
}

// Prices each override as the single argument key=value plus its "-c": argument costs of 40 and 25
// give 45 + 30 = 75.
size_t overrides_cost(const std::vector<std::pair<std::string, std::string>>& overrides) {
  size_t cost = 0;
  for (const auto& [key, value] : overrides) cost += platform::argument_cost(key + "=" + value) + kDashCCost;
  return cost;
}

}  // namespace

bool is_reserved_variable(std::string_view name) {
  for (std::string_view prefix : kReservedPrefixes)
    if (istarts_with_ascii(name, prefix)) return true;
  return false;
}

std::string header_variable(size_t server, size_t header) {
  return "ARUV_MCP_SECRET_" + std::to_string(server) + "_" + std::to_string(header);
}

McpPlan plan_codex_mcp(std::span<const McpServerDefinition> selected, size_t budget,
                       std::vector<std::string>& notices, const EnvLookup& env) {
  McpPlan result;
  VariableRegistry registry;
  for (size_t i = 0; i < selected.size(); ++i) {
    const McpServerDefinition& definition = selected[i];
    // Works on a copy of the registry, because a check may record several requirements before a
    // later one refuses the server.
    ServerPlan plan{{}, {}, {}, registry};
    std::optional<std::string> reason;
    if (secret_on_command_line(definition)) reason = kSecretOnCommandLine;
    if (!reason) reason = check_set_variables(definition, env, plan);
    if (!reason) reason = check_read_variables(definition, env, plan);
    size_t cost = 0;
    if (!reason) {
      add_overrides(definition, i, plan);
      cost = overrides_cost(plan.overrides);
      // An exact fit is accepted, and this test keeps the unsigned subtraction below from
      // wrapping. With a budget of 100, a server costing 60 leaves 40; one costing 50 is then
      // skipped, yet a later one costing 40 still fits.
      if (budget < cost) reason = kCommandLineFull;
    }
    if (reason) {
      notices.push_back("MCP server \"" + definition.name + "\" was skipped. " + *reason);
      continue;
    }
    // Nothing below can refuse the server, so its overrides, variables, registry and cost are
    // committed together.
    for (auto& pair : plan.overrides) result.overrides.push_back(std::move(pair));
    for (auto& pair : plan.environment) result.environment.push_back(std::move(pair));
    registry = std::move(plan.registry);
    budget -= cost;
  }
  return result;
}

McpPlan plan_codex_mcp(std::span<const McpServerDefinition> selected, size_t budget,
                       std::vector<std::string>& notices) {
  // Checks against this process's own environment; the other overload lets the caller supply the
  // lookup.
  return plan_codex_mcp(selected, budget, notices,
                        [](const std::string& name) { return platform::env_var(name.c_str()); });
}

}  // namespace aruv
