/*
 * Starts the given program in its "mcp" mode and holds a short JSON-RPC conversation with it over
 * pipes: initialize, the tool list, then one call of list_tabs. prove_relay owns the process and
 * its streams, converse sends the messages in the order the protocol asks for, and await_result
 * picks each answer out of the output. One deadline covers the whole conversation, so a slow first
 * step leaves less time for the later ones.
 */
#include "setup/relay_proof.h"

#include "platform/process.h"
#include "supervise/child_streams.h"
#include "supervise/process_pool.h"
#include "util/json.h"
#include "util/version.h"

namespace aruv {

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMaxAnswerShown = 200;

// The newline ends the message: the relay is spoken to, and read, one line per message.
std::string request(int id, const char* method, Json params) {
  return dump_json(Json{{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}) + "\n";
}

// Reads until the answer with this id arrives, passing over lines that are not JSON objects,
// notifications and answers to other ids.
Result<Json> await_result(OutputLines& lines, int id, const char* step, Clock::time_point deadline) {
  std::string line;
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) return make_error(std::string("no answer to ") + step + " in time");
    // Rounded up, so a remainder of 0.4 ms waits 1 ms; rounded down it would be 0 and the loop
    // would spin until the deadline.
    auto taken = lines.take(line, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    if (taken == OutputLines::Taken::Nothing) continue;
    if (taken == OutputLines::Taken::Finished) return make_error(std::string("it ended before it answered ") + step);
    auto message = parse_json(line);
    if (!message || !message->is_object()) continue;
    const Json* got = member(*message, "id");
    if (!got || !got->is_number_integer() || got->get<int64_t>() != id) continue;
    // Without a message text the whole error is shown as JSON.
    if (const Json* error = member(*message, "error")) {
      const std::string* text = error->is_object() ? string_member(*error, "message") : nullptr;
      return make_error(std::string(step) + " was refused: " + (text ? *text : dump_json(*error)));
    }
    const Json* result = member(*message, "result");
    if (!result || !result->is_object()) return make_error(std::string("an invalid answer to ") + step);
    return *result;
  }
}

Result<RelayProof> converse(ChildStreams& relay, Clock::time_point deadline) {
  relay.send(request(1, "initialize",
                     {{"capabilities", Json::object()},
                      {"clientInfo", {{"name", "aruv-browser-setup"}, {"version", kVersion}}},
                      {"protocolVersion", "2025-06-18"}}));
  ARUV_TRY(await_result(relay.lines(), 1, "initialize", deadline));
  // A notification carries no id and gets no answer, so nothing is awaited before the next
  // request.
  relay.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
  relay.send(request(2, "tools/list", Json::object()));
  auto tools = await_result(relay.lines(), 2, "tools/list", deadline);
  ARUV_TRY(tools);
  RelayProof proof;
  // An answer without a tool list is no error here; the count stays 0 for the caller to judge.
  if (const Json* list = member(*tools, "tools"); list && list->is_array()) proof.tools = list->size();
  relay.send(request(3, "tools/call", {{"name", "list_tabs"}, {"arguments", Json::object()}}));
  auto called = await_result(relay.lines(), 3, "list_tabs", deadline);
  ARUV_TRY(called);
  // A tool that reports an error has still answered, so this goes into the proof and does not fail
  // the conversation.
  if (const Json* error = member(*called, "isError"); error && error->is_boolean()) proof.list_tabs_error = error->get<bool>();
  if (const Json* content = member(*called, "content"); content && content->is_array() && !content->empty()) {
    if (const std::string* text = string_member((*content)[0], "text")) {
      // Without a line break find returns npos and the whole text is taken.
      proof.answer = text->substr(0, text->find('\n'));
      if (proof.answer.size() > kMaxAnswerShown) proof.answer = proof.answer.substr(0, kMaxAnswerShown) + "…";
    }
  }
  return proof;
}

}  // namespace

Result<RelayProof> prove_relay(const std::string& binary_path, std::chrono::milliseconds deadline) {
  // Declared first and so destroyed last, after the slot taken from it.
  ProcessPool pool;
  auto slot = PoolSlot::acquire(pool);
  if (!slot) return make_error("no process could be started");
  platform::ProcessSpec launch;
  launch.program = binary_path;
  launch.args = {"mcp"};
  launch.stdin_mode = launch.stdout_mode = launch.stderr_mode = platform::StdioMode::Pipe;
  auto pipes = pool.spawn_in_slot(slot->key(), launch);
  if (!pipes) return make_error("it did not start (" + pipes.error().message + ")");
  auto streams = ChildStreams::start(std::move(*pipes), nullptr);
  if (!streams) return make_error("its output could not be read");
  // Kept until the relay is shut down, so a failed conversation goes through the same cleanup as a
  // good one.
  auto proof = converse(**streams, Clock::now() + deadline);
  // Releasing the slot kills the relay's tree; finishing the streams then ends every read.
  slot->release();
  (*streams)->finish();
  return proof;
}

}  // namespace aruv
