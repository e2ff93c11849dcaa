/*
 * Runs "cursor-agent mcp" subcommands and reads their output meant for people. The commands share
 * one path: find the program, build its environment, run it under a time limit, then strip
 * terminal codes. Listing splits that cleaned text into lines and keeps those that parse as a
 * server with a known state. Enabling and disabling use the same path but run one at a time under
 * a process-wide lock.
 */
#include "agents/cursor_cli.h"

#include <mutex>

#include "auth/token.h"
#include "platform/chat_dir.h"
#include "platform/program_lookup.h"
#include "supervise/run_command.h"
#include "util/text.h"

namespace aruv {
namespace {

// Enable and disable rewrite Cursor's own state files: two at once could lose one of them.
std::mutex& switch_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::string_view cursor_state_name(CursorServerState state) {
  switch (state) {
    case CursorServerState::Ready: return "ready";
    case CursorServerState::Disabled: return "disabled";
    case CursorServerState::NeedsApproval: return "needs_approval";
    case CursorServerState::NeedsAuth: return "needs_auth";
    case CursorServerState::Loading: return "loading";
    case CursorServerState::Error: return "error";
  }
  return "error";
}

platform::ProcessSpec cursor_cli_command(const std::string& program, const std::string& working_dir) {
  ignore_error(create_chat_dir(), "the usual working folder; without it the spawn says what is wrong");
  platform::ProcessSpec command;
  command.program = program;
  command.working_dir = working_dir;
  // The token variable is paired with no value, unlike the other two, because the CLI has no need
  // of this program's token. NO_COLOR asks for plain output, yet run_cursor_mcp still strips codes
  // in case some remain.
  command.env_changes = {{"NO_OPEN_BROWSER", "1"}, {"NO_COLOR", "1"}, {kTokenVariable, std::nullopt}};
  return command;
}

// Drops carriage returns and escape sequences, keeping all else including newlines: ESC[31mready
// ESC[0m without the space comes out as "ready".
std::string strip_terminal_codes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') continue;
    if (c != '\x1b') {
      out += c;
      continue;
    }
    // Steps onto the character after ESC; an ESC that ends the text is simply dropped.
    if (++i >= text.size()) break;
    if (text[i] != '[') {
      // The character after ESC goes with it; a multi-byte one goes whole.
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
      continue;
    }
    while (i + 1 < text.size() && !is_ascii_alpha(text[i + 1])) ++i;
    // For ESC[31m the loop above stops on the 1, this step lands on the m, and the outer loop
    // moves past it. If no letter follows, the rest of the text is consumed.
    if (i + 1 < text.size()) ++i;  // the final letter
  }
  return out;
}

std::optional<CursorServerLine> parse_cursor_server_status(std::string_view line) {
  line = trim(line);
  const size_t colon = line.find(": ");
  // The first colon followed by a space separates name and status, so a colon inside a name such
  // as "a:b" does no harm.
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string status = lower_ascii(line.substr(colon + 2));
  auto starts = [&](std::string_view word) { return status.compare(0, word.size(), word) == 0; };
  auto has = [&](std::string_view words) { return status.find(words) != std::string::npos; };
  CursorServerLine server{std::string(line.substr(0, colon))};
  // The order of tests decides mixed texts: "Error: authentication required" becomes NeedsAuth,
  // because that test comes before the one for "error". The status was lowered first, so case does
  // not matter.
  if (starts("ready") || starts("connected")) {
    server.state = CursorServerState::Ready;
  } else if (starts("disabled")) {
    server.state = CursorServerState::Disabled;
  } else if (has("needs approval")) {
    server.state = CursorServerState::NeedsApproval;
  } else if (has("authentication")) {
    server.state = CursorServerState::NeedsAuth;
  } else if (starts("loading")) {
    server.state = CursorServerState::Loading;
  } else if (starts("error")) {
    server.state = CursorServerState::Error;
  } else {
    // Headings and other lines with an unknown status are rejected here, which lets the list
    // parser try every line.
    return std::nullopt;
  }
  return server;
}

Result<std::string> run_cursor_mcp(const std::string& working_dir, const std::vector<std::string>& args,
                                   ProcessPool& pool) {
  auto program = platform::find_program("cursor-agent");
  if (!program) return make_error("Cursor CLI was not found on PATH.");
  platform::ProcessSpec command = cursor_cli_command(*program, working_dir);
  command.args.push_back("mcp");
  command.args.insert(command.args.end(), args.begin(), args.end());
  auto ran = run_command(pool, std::move(command), kCursorCommandLimit);
  ARUV_TRY(ran);
  // The first argument completes the sentence, as in "could not enable MCP servers", so callers
  // should put the subcommand first.
  if (!ran->success) return make_error("Cursor CLI could not " + (args.empty() ? std::string() : args[0]) + " MCP servers.");
  return strip_terminal_codes(ran->output);
}

std::vector<CursorServerLine> parse_cursor_server_list(std::string_view output) {
  std::vector<CursorServerLine> servers;
  std::string_view rest = output;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    // When no newline is left, end is npos and substr takes the whole remainder, so an
    // unterminated last line still counts.
    if (auto server = parse_cursor_server_status(rest.substr(0, end))) servers.push_back(std::move(*server));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return servers;
}

Result<std::vector<CursorServerLine>> list_cursor_servers(const std::string& working_dir, ProcessPool& pool) {
  ARUV_ASSIGN_OR_RETURN(const std::string output, run_cursor_mcp(working_dir, {"list"}, pool));
  return parse_cursor_server_list(output);
}

Status set_cursor_server_enabled(const std::string& working_dir, const std::string& name, bool enabled,
                                 ProcessPool& pool) {
  // Would be read as an option of the CLI.
  if (!name.empty() && name[0] == '-') return make_error("The server name is invalid.");
  // Held until the CLI has finished, so a second switch waits for the first. Listing does not take
  // this lock.
  std::lock_guard<std::mutex> guard(switch_lock());
  ARUV_TRY(run_cursor_mcp(working_dir, {enabled ? "enable" : "disable", name}, pool));
  return {};
}

}  // namespace aruv
