#include "setup/codex_config.h"

#include <cstdio>
#include <vector>

#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

namespace aruv {

namespace {

// A TOML basic string: quotes, backslashes and every control character escaped.
std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size() - 1;
    lines.push_back(text.substr(start, end - start + 1));
    start = end + 1;
  }
  return lines;
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line;
}

}  // namespace

Result<CodexEntry> find_codex_entry(std::string_view text, const std::string& binary_path) {
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    return make_error("it is not valid TOML (line " + std::to_string(parsed.error().source().begin.line) + ": " +
                      std::string(parsed.error().description()) + ")");
  }
  CodexEntry entry;
  const toml::node* servers = parsed.table().get("mcp_servers");
  if (!servers || !servers->is_table()) return entry;
  const toml::node* ours = servers->as_table()->get(kAgentServerName);
  if (!ours) return entry;
  entry.present = true;
  if (const toml::table* table = ours->as_table()) {
    if (auto command = table->get_as<std::string>("command")) entry.command = command->get();
    entry.ours = entry.command == binary_path;
    // A table from a header starts at its header line; find it there to be sure.
    const size_t line = ours->source().begin.line;
    auto lines = split_lines(text);
    if (line >= 1 && line <= lines.size()) {
      std::string_view header = trimmed(lines[line - 1]);
      if (header == "[mcp_servers." + std::string(kAgentServerName) + "]") entry.header_line = line;
    }
  }
  return entry;
}

std::string codex_block(const std::string& binary_path) {
  return "[mcp_servers." + std::string(kAgentServerName) + "]\n" +
         "command = " + toml_string(binary_path) + "\n" +
         "args = [\"mcp\"]\n"
         // Codex passes a server only the variables it names: these move the port and the token.
         "env_vars = [\"ARUV_BROWSER_TOKEN\", \"ARUV_BROWSER_PORT\", \"LOCALAPPDATA\", \"XDG_DATA_HOME\"]\n"
         // Without it every call of a browser tool fails under Codex's usual approval policy.
         "default_tools_approval_mode = \"approve\"\n"
         // The relay answers the handshake itself; a program start under load (or Wine) takes seconds.
         "startup_timeout_sec = 30\n";
}

std::string with_codex_entry(std::string_view text, const std::string& binary_path) {
  std::string out(text);
  if (!out.empty() && out.back() != '\n') out += '\n';
  if (!out.empty()) out += '\n';
  return out + codex_block(binary_path);
}

std::string without_codex_entry(std::string_view text, size_t header_line) {
  auto lines = split_lines(text);
  const std::string sub_prefix = "[mcp_servers." + std::string(kAgentServerName) + ".";
  size_t first = header_line - 1;
  size_t end = first + 1;
  while (end < lines.size()) {
    std::string_view line = trimmed(lines[end]);
    if (!line.empty() && line.front() == '[' && line.compare(0, sub_prefix.size(), sub_prefix) != 0) break;
    ++end;
  }
  // Install writes no comments: those after its keys, and the blank lines around them, are the
  // user's (or the next table's).
  while (end > first + 1) {
    std::string_view line = trimmed(lines[end - 1]);
    if (!line.empty() && line.front() != '#') break;
    --end;
  }
  // The blank line install wrote before the header goes with it.
  if (first > 0 && trimmed(lines[first - 1]).empty()) --first;
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i < first || i >= end) out += lines[i];
  }
  return out;
}

}  // namespace aruv
