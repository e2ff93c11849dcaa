#include "chat/turn_process.h"

#include "chat/failure_codes.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "secrets/known_secrets.h"
#include "util/limit_text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace aruv {
namespace {

constexpr size_t kLargeTurnLine = 1u << 20;

std::string without_trailing_whitespace(std::string text) {
  while (!text.empty()) {
    size_t n = whitespace_before(text, text.size());
    if (n == 0) break;
    text.resize(text.size() - n);
  }
  return text;
}

}  // namespace

Status decide_outcome(const AgentAdapter& agent, const TurnEnd& end) {
  if (end.stopped && !end.marks.done) return make_error("Stopped.");
  const std::string errors(trim(end.errors));
  const bool failed_exit = !end.exit.success();
  if (end.workspace && !end.marks.classified_error && failed_exit) {
    if (auto code = classify_failure(agent, errors)) return make_error(limit_text(errors, kTurnMessageLimit), *code);
  }
  if (end.marks.done || end.marks.classified_error) return {};
  if (!failed_exit) return make_error("The agent stopped without a result.");
  return make_error("The agent exited with " + platform::exit_status_text(end.exit) + ". " +
                    limit_text(errors, kTurnMessageLimit));
}

Result<std::unique_ptr<TurnProcess>> TurnProcess::start(ChatTurn& turn, const Launch& launch) {
  platform::ProcessSpec command;
  command.program = launch.command.program;
  command.args = launch.command.args;
  command.env_changes.insert(command.env_changes.end(), launch.command.environment.begin(), launch.command.environment.end());
  command.env_changes.push_back({"ARUV_BROWSER_CHAT", launch.chat_id});
  command.env_changes.push_back({"ARUV_BROWSER_TURN", std::nullopt});
  command.working_dir = launch.working_dir;
  command.stdin_mode = command.stdout_mode = command.stderr_mode = platform::StdioMode::Pipe;
  if (launch.turn_id) command.env_changes.push_back({"ARUV_BROWSER_TURN", *launch.turn_id});

  std::unique_ptr<TurnProcess> self(new TurnProcess(turn));
  platform::ChildPipes pipes;
  {
    std::lock_guard<std::mutex> guard(turn.process_lock);
    if (turn.stop_requested.load()) return make_error("Stopped.");
    auto child = platform::Process::spawn(command);
    if (!child) return make_error("Cannot start " + launch.label + ": " + child.error().message);
    pipes = child->take_pipes();
    turn.process.emplace(std::move(child).value());
  }
  // The handle stays in the record until the record goes, so the watch may use it unlocked;
  // a stop kills the child, which ends the watch's wait.
  platform::Process* process = &*turn.process;
  auto streams = ChildStreams::start(
      std::move(pipes), [process](std::chrono::milliseconds wait) { return process->wait_for(wait); });
  // Without streams the destructor kills the tree.
  if (!streams) return std::move(streams).take_error();
  self->streams_ = std::move(streams).value();
  self->streams_->send(launch.prompt);
  self->streams_->close_input();
  return self;
}

TurnProcess::~TurnProcess() {
  // A dev server the agent started for a page stays up after a normal end.
  const bool leave = finished_ && !turn_.stop_requested.load();
  if (!leave) {
    std::lock_guard<std::mutex> guard(turn_.process_lock);
    if (turn_.process) turn_.process->kill_tree();
  }
  // Something the agent left running may still hold its pipes open; the turn is over.
  if (streams_) streams_->finish();
  if (leave) {
    std::lock_guard<std::mutex> guard(turn_.process_lock);
    if (turn_.process) turn_.process->leave_running();
  }
  // Lines of megabytes (a file the agent printed) were held, parsed and copied: what the heap
  // kept of them goes back to the system now rather than staying with the host.
  if (largest_line_ >= kLargeTurnLine) platform::release_free_memory();
}

void TurnProcess::hand_over(const Watch& watch, std::string line) {
  largest_line_ = std::max(largest_line_, line.size());
  // Valid text, the common case, is not copied.
  std::string text = without_trailing_whitespace(is_valid_utf8(line) ? std::move(line) : utf8_lossy(line));
  for (auto& event : watch.adapter.parse_line(text, watch.parse_state)) watch.on_event(std::move(event));
}

Status TurnProcess::wait(const Watch& watch) {
  auto exit = streams_->read_to_exit([&](std::string& line) { hand_over(watch, std::move(line)); },
                                     ChildStreams::Clock::time_point::max(), watch.timings.drain);
  ARUV_TRY(exit);
  // Without a deadline the read ends with the exit only.
  if (!*exit) return make_error("The agent process is gone.");
  if (auto last = watch.parse_state.finish()) watch.on_event(std::move(*last));

  ignore_result(streams_->errors().wait_finished(watch.timings.stderr_wait),
                "a tail still being read after the wait is reported as far as it got");
  TurnEnd end;
  end.stopped = turn_.stop_requested.load();
  end.workspace = watch.workspace;
  end.marks = watch.marks;
  end.exit = **exit;
  end.errors = hide_known_secrets(watch.secrets, stderr_excerpt(streams_->errors().take()));
  finished_ = true;
  return decide_outcome(watch.adapter, end);
}

}  // namespace aruv
