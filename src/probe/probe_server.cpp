#include "probe/probe_server.h"

#include <optional>
#include <system_error>
#include <thread>

#include "auth/token.h"
#include "platform/chat_dir.h"
#include "platform/dirs.h"
#include "platform/program_lookup.h"
#include "util/text_queue.h"
#include "util/version.h"

namespace aruv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kWriteQueueCapacity = 64;
constexpr size_t kReadChunk = 8192;

// The writer thread sends the probe's messages, so a server that does not read never blocks the
// probe.
void write_messages(Writer& to, TextQueue& queue) {
  while (auto line = queue.next()) {
    if (!to.write_all(*line) || !to.flush()) break;
  }
  queue.close();
}

// Splits the output into lines, reading at most kMaxProbeOutput bytes in all; a last line
// without its line feed still counts.
void read_lines(Reader& from, TextQueue& queue) {
  size_t total = 0;
  std::string pending;
  char buffer[kReadChunk];
  while (total < kMaxProbeOutput) {
    auto n = from.read(buffer, std::min(sizeof buffer, kMaxProbeOutput - total));
    if (!n || *n == 0) break;
    total += *n;
    size_t start = 0;
    for (size_t i = 0; i < *n; ++i) {
      if (buffer[i] != '\n') continue;
      pending.append(buffer + start, i - start);
      queue.push(std::move(pending));
      pending.clear();
      start = i + 1;
    }
    pending.append(buffer + start, *n - start);
  }
  if (!pending.empty()) queue.push(std::move(pending));
  queue.close();
}

ProbeOutcome failed(std::string message) { return ProbeOutcome{ProbeState::Failed, {}, std::move(message)}; }

std::string request_line(int id, const std::string& method, Json params) {
  return dump_json(Json{{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}) + "\n";
}

// The "result" object of the response with this id, or why there is none.
Result<Json> await_response(TextQueue& lines, int id, Clock::time_point deadline) {
  std::string line;
  for (;;) {
    switch (lines.next(line, deadline)) {
      case TextQueue::Got::TimedOut: return make_error("The server did not answer within 30 seconds.");
      case TextQueue::Got::Ended: return make_error("The server stopped or sent too much output before it answered.");
      case TextQueue::Got::Text: break;
    }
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
ProbeOutcome converse(const ProbeTarget& target, TextQueue& out, TextQueue& in, Clock::time_point deadline) {
  const Json initialize = {{"capabilities", Json::object()},
                           {"clientInfo", {{"name", "aruv-browser"}, {"version", kVersion}}},
                           {"protocolVersion", "2025-06-18"}};
  // A full queue means the server has stopped reading: the wait below then ends with its verdict.
  out.push(request_line(1, "initialize", initialize));
  auto initialized = await_response(in, 1, deadline);
  if (!initialized) return failed(initialized.error().message);
  out.push(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");

  ProbeOutcome outcome{ProbeState::Connected, {}, ""};
  Json params = Json::object();
  for (int page = 0; page < kMaxToolPages; ++page) {
    const int id = page + 2;
    out.push(request_line(id, "tools/list", params));
    auto result = await_response(in, id, deadline);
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
  auto pipes = pool.spawn_in_slot(slot->key(), launch);
  if (!pipes) return failed(pipes.error().message);
  const auto ends = Clock::now() + deadline;

  TextQueue out(kWriteQueueCapacity);
  TextQueue in;
  ProbeOutcome outcome;
  std::thread writer, reader, drain;
  try {
    writer = std::thread([&] { write_messages(*pipes->stdin_pipe, out); });
    reader = std::thread([&] { read_lines(*pipes->stdout_pipe, in); });
    drain = std::thread([&] { discard_rest(*pipes->stderr_pipe); });
    outcome = converse(target, out, in, ends);
  } catch (const std::system_error&) {  // no thread for the pipes
    outcome = failed("Cannot check the server right now. Try again shortly.");
  }
  // Killing the tree closes the pipes' other ends, so the readers end; the writer ends with its
  // queue. Abandoning the pipes ends them even if a process out of our reach holds an end.
  slot->release();
  if (pipes->abandon) pipes->abandon->abandon();
  out.close();
  for (std::thread* t : {&writer, &reader, &drain}) {
    if (t->joinable()) t->join();
  }
  return outcome;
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
