#include "probe/probe_server.h"

#include <optional>

#include "auth/token.h"
#include "platform/chat_dir.h"
#include "platform/dirs.h"
#include "platform/program_lookup.h"
#include "supervise/supervised_child.h"
#include "util/version.h"

namespace aruv {
namespace {

using Clock = std::chrono::steady_clock;

ProbeOutcome failed(std::string message) { return ProbeOutcome{ProbeState::Failed, {}, std::move(message)}; }

std::string request_line(int id, const std::string& method, Json params) {
  return dump_json(Json{{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}) + "\n";
}

// The "result" object of the response with this id, or why there is none.
Result<Json> await_response(OutputLines& lines, int id, Clock::time_point deadline) {
  std::string line;
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) return make_error("The server did not answer within 30 seconds.");
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    auto taken = lines.take(line, wait);
    if (taken == OutputLines::Taken::Nothing) continue;
    if (taken == OutputLines::Taken::Finished)
      return make_error("The server stopped or sent too much output before it answered.");
    if (!line.empty() && line.back() == '\n') line.pop_back();
    ProbeReply reply = read_probe_reply(line, id);
    switch (reply.kind) {
      case ReplyKind::Unrelated: continue;
      case ReplyKind::Refused: return make_error("The server returned an error.");
      case ReplyKind::Invalid: return make_error("The server returned an invalid response.");
      case ReplyKind::Answer: return std::move(reply.result);
    }
  }
}

// The conversation itself: initialize, then up to 16 pages of tools.
ProbeOutcome converse(const ProbeTarget& target, SupervisedChild& server, Clock::time_point deadline) {
  const Json initialize = {{"capabilities", Json::object()},
                           {"clientInfo", {{"name", "aruv-browser"}, {"version", kVersion}}},
                           {"protocolVersion", "2025-06-18"}};
  // A full queue means the server has stopped reading: the wait below then ends with its verdict.
  server.send(request_line(1, "initialize", initialize));
  auto initialized = await_response(server.lines(), 1, deadline);
  if (!initialized) return failed(initialized.error().message);
  server.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");

  ProbeOutcome outcome{ProbeState::Connected, {}, ""};
  Json params = Json::object();
  for (int page = 0; page < kMaxToolPages; ++page) {
    const int id = page + 2;
    server.send(request_line(id, "tools/list", params));
    auto result = await_response(server.lines(), id, deadline);
    if (!result) return failed(result.error().message);
    auto next = read_tool_page(*result, target.secrets, outcome.tools);
    if (!next) return failed(next.error().message);
    if (!*next) break;
    params = Json{{"cursor", std::move(**next)}};
  }
  return outcome;
}

std::optional<std::string> resolve_command(const ProbeTarget& target) {
  const std::string& command = target.command;
  if (command.find_first_of("/\\") == std::string::npos) return platform::find_program(command);
  // A path in a definition is relative to the definition's folder, never to ours.
  std::string path = platform::is_absolute_path(command) ? command : platform::join_path(target.cwd, command);
  return platform::find_program_file(path);
}

}  // namespace

ProbeOutcome unchecked_probe() { return ProbeOutcome{ProbeState::Unchecked, {}, "Checked by the agent when it runs."}; }

ProbeOutcome probe_stdio_server(const ProbeTarget& target, ProcessPool& pool, std::chrono::milliseconds deadline) {
  auto slot = PoolSlot::acquire(pool);
  if (!slot) return failed("Cannot check the server right now. Try again shortly.");
  auto program = resolve_command(target);
  if (!program) return failed("The command was not found.");

  platform::ProcessSpec launch;
  launch.program = *program;
  launch.args = target.args;
  launch.working_dir = target.cwd;
  // Our token is for our own `mcp` processes; a server gets one only when its definition says so.
  launch.env_changes.push_back({kTokenVariable, std::nullopt});
  for (const auto& name : target.remove_env) launch.env_changes.push_back({name, std::nullopt});
  for (const auto& [name, value] : target.env) launch.env_changes.push_back({name, value});
  launch.stdin_mode = launch.stdout_mode = launch.stderr_mode = platform::StdioMode::Pipe;
  // A definition without a workspace runs in the chat folder, which may not exist yet; a failure
  // here shows as the spawn's own.
  ignore_error(create_chat_dir(), "the usual working folder; without it the spawn says what is wrong");
  auto child = SupervisedChild::spawn_in_slot(pool, std::move(*slot), launch);
  if (!child) return failed(child.error().message);
  const auto ends = Clock::now() + deadline;

  StreamLimits limits;
  limits.output_cap = kMaxProbeOutput;
  limits.line_cap = kMaxProbeOutput;
  // The conversation needs answers, not the exit: no exit watch. The child ends with this call.
  if (!(*child)->start_streams(limits, ExitWatch::Off)) return failed("Cannot check the server right now. Try again shortly.");
  return converse(target, **child, ends);
}

Json probe_result_json(const std::string& id, const std::string& fingerprint, const ProbeOutcome& outcome) {
  const char* state = outcome.state == ProbeState::Connected ? "connected"
                      : outcome.state == ProbeState::Unchecked ? "unchecked"
                                                               : "failed";
  return Json{{"fingerprint", fingerprint},
              {"id", id},
              {"message", outcome.message},
              {"state", state},
              {"tools", outcome.tools}};
}

}  // namespace aruv
