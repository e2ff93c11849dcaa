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
  {
    std::lock_guard<std::mutex> guard(turn.process_lock);
    if (turn.stop_requested.load()) return make_error("Stopped.");
    ARUV_ASSIGN_OR_RETURN(auto child, platform::Process::spawn(command), "Cannot start " + launch.label);
    turn.process.emplace(std::move(child));
  }
  // The handle stays in the record until the record goes, so the child may use it unlocked; a
  // stop kills the child, which ends the exit watch's wait. Without streams its end kills the tree.
  self->child_ = SupervisedChild::adopt(*turn.process);
  ARUV_TRY(self->child_->start_streams());
  self->child_->send(launch.prompt);
  self->child_->close_input();
  return self;
}

TurnProcess::~TurnProcess() {
  // A dev server the agent started for a page stays up after a normal end. Something the agent
  // left running may still hold its pipes open; the turn is over either way.
  if (child_) {
    if (finished_ && !turn_.stop_requested.load()) child_->leave_running();
    else child_->end();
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
  auto exit = child_->read_to_exit([&](std::string& line) { hand_over(watch, std::move(line)); },
                                   SupervisedChild::Clock::time_point::max(), watch.timings.drain);
  ARUV_TRY(exit);
  // Without a deadline the read ends with the exit only.
  if (!*exit) return make_error("The agent process is gone.");
  if (auto last = watch.parse_state.finish()) watch.on_event(std::move(*last));

  const std::string errors = child_->error_tail(watch.timings.stderr_wait);
  TurnEnd end;
  end.stopped = turn_.stop_requested.load();
  end.workspace = watch.workspace;
  end.marks = watch.marks;
  end.exit = **exit;
  end.errors = hide_known_secrets(watch.secrets, stderr_excerpt(errors));
  finished_ = true;
  return decide_outcome(watch.adapter, end);
}

}  // namespace aruv
