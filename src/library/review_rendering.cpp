/*
 * Turns a definition into the lines and label a user reads before trusting it, with secrets
 * hidden. Text that decides what runs passes through two redactors: redact_tokens, which finds
 * secrets by itself, and redact_text, which hides those already collected in the definition. What
 * they hid is recorded in the Rendering, and the review rules later use that to refuse a
 * definition. Fields are read as written, so references appear by name, and the definition's
 * secrets and cwd must be filled in beforehand.
 */
#include "library/review_rendering.h"

#include "library/env_refs.h"
#include "library/locations.h"
#include "library/review.h"
#include "library/path_names.h"
#include "secrets/redactors.h"
#include "secrets/secret_rules.h"
#include "util/text.h"

namespace aruv {
namespace {

// Quotes a token that is empty or holds whitespace or a quote, so that the borders between
// arguments stay visible: say "hi" as one token becomes "say \"hi\"".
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

void render_stdio(const McpServerDefinition& def, const LibraryContext& context, Rendering& out) {
  const ServerFields& written = def.written;
  const LibraryProfile& profile = library_profile(context.agent);
  std::vector<std::string> tokens;
  if (written.command) tokens.push_back(*written.command);
  tokens.insert(tokens.end(), written.args.begin(), written.args.end());
  std::vector<std::string> rendered = redact_tokens(tokens, out.display);
  std::string line;
  for (auto& token : rendered) {
    // The second pass catches a collected secret that is repeated here, such as an env value also
    // given as an argument. On a command line it is part of what runs, hence the flag.
    std::string hidden = redact_text(def.secrets, token);
    if (hidden != token) out.known_secret_decides = true;
    token = std::move(hidden);
    // Testing the line works as a separator check because quote_token never returns an empty
    // string: an empty token becomes two quotes.
    if (!line.empty()) line += ' ';
    line += quote_token(token);
  }
  out.lines.push_back(line);

  if (!rendered.empty()) {
    // The label is built from redacted tokens, so it shows nothing that the detail hides. A path
    // ending in a separator has no last part, and the whole token is used.
    out.summary_label = std::string(file_name(rendered[0]));
    if (out.summary_label.empty()) out.summary_label = rendered[0];
    for (size_t i = 1; i < rendered.size(); ++i) {
      const std::string& token = rendered[i];
      // Only the first token after these flags is considered: "npx -y tool" gives "npx tool",
      // while "node --inspect app.js" gives just "node".
      if (token == "-y" || token == "--yes" || token == "-q" || token == "--quiet") continue;
      if (token.empty() || token[0] != '-') out.summary_label += " " + token;
      break;
    }
  }

  // The references are noted where the agent fills them in.
  const bool notes = profile.expands_references;
  for (const auto& [name, text] : written.env) {
    if (!text) continue;
    const std::string& value = *text;
    // A launch variable's value is shown because it can change what runs, so hiding part of it
    // counts like hiding part of the command. For other variables only the name and its references
    // appear.
    if (is_launch_variable(name) && !is_secret_name(name)) {
      std::string shown = redact_tokens({value}, out.display).front();
      std::string hidden = redact_text(def.secrets, shown);
      if (hidden != shown) out.known_secret_decides = true;
      out.lines.push_back("env: " + name + "=" + hidden);
    } else {
      out.lines.push_back("env: " + name + (notes ? uses_note(value) : std::string()));
    }
  }
  if (profile.forwards_variables) {
    for (const std::string& name : written.env_vars) out.lines.push_back("env: " + name + " (from this computer)");
  }
  const std::string cwd = display_path(context.style, context.home, def.cwd);
  std::string cwd_shown = redact_text(def.secrets, cwd);
  if (cwd_shown != cwd) out.known_secret_decides = true;
  out.lines.push_back("cwd: " + cwd_shown);
  // A cwd setting the agent does not use is still shown, under the profile's own label, so it is
  // not mistaken for the folder above.
  if (written.cwd && !profile.uses_cwd_setting) {
    const std::string& setting = *written.cwd;
    std::string shown = redact_text(def.secrets, setting);
    if (shown != setting) out.known_secret_decides = true;
    out.lines.push_back(std::string(profile.unused_cwd_label) + ": " + shown);
  }
}

void render_remote(const McpServerDefinition& def, const LibraryContext& context, Rendering& out) {
  const ServerFields& written = def.written;
  const LibraryProfile& profile = library_profile(context.agent);
  std::string url;
  if (written.url) {
    // What is found in the URL goes to a scratch set and not to out.display, whose flags are about
    // the command line.
    SecretSet scratch;
    url = redact_text(def.secrets, redact_tokens({*written.url}, scratch).front());
    out.lines.push_back(url);
  }
  // Header values are never printed, only the names and the references they use.
  for (const auto* headers : {&written.headers, &written.http_headers}) {
    for (const auto& [name, value] : *headers)
      if (value) out.lines.push_back("header: " + name + uses_note(*value));
  }
  if (profile.forwards_variables) {
    for (const auto& [name, variable] : written.env_http_headers)
      if (variable) out.lines.push_back("header: " + name + " (from env " + *variable + ")");
    if (written.bearer_token_env_var) out.lines.push_back("bearer token: from env " + *written.bearer_token_env_var);
  }
  // Keeps the part between "://" and the next "/", "?" or "#", port included. Without a scheme the
  // label stays empty.
  if (size_t scheme = url.find("://"); scheme != std::string::npos) {
    std::string_view rest = std::string_view(url).substr(scheme + 3);
    out.summary_label = std::string(rest.substr(0, rest.find_first_of("/?#")));
  }
}

}  // namespace

Rendering render_definition(const McpServerDefinition& definition, const LibraryContext& context) {
  Rendering rendering;
  if (definition.transport == Transport::Stdio) {
    render_stdio(definition, context, rendering);
  } else {
    render_remote(definition, context, rendering);
  }
  return rendering;
}

}  // namespace aruv
