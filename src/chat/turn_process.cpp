#include "chat/turn_process.h"

#include <system_error>

#include "chat/failure_codes.h"
#include "platform/process.h"
#include "secrets/known_secrets.h"
#include "util/limit_text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace aruv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kStdoutChunk = 64 * 1024;  // a full pipe's worth per read
constexpr size_t kStderrChunk = 4096;

void write_prompt(std::unique_ptr<Writer> to, std::string prompt) {
  ignore_error(to->write_all(prompt), "an agent that stops reading fails the turn by its exit");
  ignore_error(to->flush(), "an agent that stops reading fails the turn by its exit");
  // Destroying the pipe closes it: end of input for the agent.
}

void read_lines(std::unique_ptr<Reader> from, OutputLines& lines) {
  std::string line;
  bool cut = false;  // the current line passed the cap; drop until its line feed
  char buffer[kStdoutChunk];
  for (;;) {
    auto n = from->read(buffer, sizeof buffer);
    if (!n || *n == 0) break;
    std::string_view chunk(buffer, *n);
    bool consumer_gone = false;
    while (!chunk.empty()) {
      size_t feed = chunk.find('\n');
      std::string_view part = chunk.substr(0, feed == std::string_view::npos ? chunk.size() : feed + 1);
      chunk.remove_prefix(part.size());
      if (!cut) {
        size_t room = kMaxOutputLine - line.size();
        line.append(part.substr(0, room));
        if (part.size() > room) cut = true;
      }
      if (feed == std::string_view::npos) continue;
      if (cut && line.back() != '\n') line.push_back('\n');
      cut = false;
      if (!lines.push(std::move(line))) {
        consumer_gone = true;
        break;
      }
      line.clear();
    }
    if (consumer_gone) {
      line.clear();
      break;
    }
  }
  if (!line.empty()) (void)lines.push(std::move(line));
  from.reset();
  lines.close();
}

void read_errors(std::unique_ptr<Reader> from, StderrTail& tail) {
  char buffer[kStderrChunk];
  for (;;) {
    auto n = from->read(buffer, sizeof buffer);
    if (!n || *n == 0) break;
    tail.append(std::string_view(buffer, *n));
  }
  from.reset();
  tail.finish();
}

std::string without_trailing_whitespace(std::string text) {
  while (!text.empty()) {
    size_t n = whitespace_before(text, text.size());
    if (n == 0) break;
    text.resize(text.size() - n);
  }
  return text;
}

}  // namespace

Status decide_outcome(std::string_view agent_id, const TurnEnd& end) {
  if (end.stopped && !end.marks.done) return make_error("Stopped.");
  const std::string errors(trim(end.errors));
  const bool failed_exit = !end.exit.success();
  if (end.workspace && !end.marks.classified_error && failed_exit) {
    if (auto code = classify_failure(agent_id, errors)) return make_error(limit_text(errors, kTurnMessageLimit), *code);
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
  for (const auto& change : launch.command.environment) command.env_changes.push_back({change.name, change.value});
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
  self->abandon_ = pipes.abandon;
  try {
    self->writer_ = std::thread(write_prompt, std::move(pipes.stdin_pipe), launch.prompt);
    self->reader_ = std::thread(read_lines, std::move(pipes.stdout_pipe), std::ref(self->lines_));
    self->error_reader_ = std::thread(read_errors, std::move(pipes.stderr_pipe), std::ref(self->errors_));
  } catch (const std::system_error& e) {
    // The destructor kills the tree, which ends whichever threads did start.
    return make_error(e.what());
  }
  return self;
}

TurnProcess::~TurnProcess() {
  lines_.abandon();
  {
    std::lock_guard<std::mutex> guard(turn_.process_lock);
    if (turn_.process) {
      // A dev server the agent started for a page stays up after a normal end.
      if (finished_ && !turn_.stop_requested.load()) turn_.process->leave_running();
      else turn_.process->kill_tree();
    }
  }
  // Something the agent left running may still hold its pipes open; the turn is over.
  if (abandon_) abandon_->abandon();
  if (writer_.joinable()) writer_.join();
  if (reader_.joinable()) reader_.join();
  if (error_reader_.joinable()) error_reader_.join();
}

void TurnProcess::hand_over(const Watch& watch, std::string line) {
  // Valid text, the common case, is not copied.
  std::string text = without_trailing_whitespace(is_valid_utf8(line) ? std::move(line) : utf8_lossy(line));
  for (auto& event : watch.adapter.parse_line(text, watch.parse_state)) watch.on_event(std::move(event));
}

Status TurnProcess::wait(const Watch& watch) {
  auto look = [&]() -> Result<std::optional<platform::ExitStatus>> {
    std::lock_guard<std::mutex> guard(turn_.process_lock);
    if (!turn_.process) return make_error("The agent process is gone.");
    return turn_.process->try_wait();
  };

  Clock::time_point last_output = Clock::now(), exit_seen, last_look;
  std::optional<platform::ExitStatus> exit;
  std::string line;
  bool output_open = true;
  for (;;) {
    auto taken = lines_.take(line, watch.timings.poll);
    if (taken == OutputLines::Taken::Line) {
      last_output = Clock::now();
      hand_over(watch, std::move(line));
    } else if (taken == OutputLines::Taken::Finished) {
      output_open = false;
      break;
    }
    if (!exit) {
      // While lines stream in, the exit is looked for once per poll period, not once per line.
      if (taken == OutputLines::Taken::Line && last_output - last_look < watch.timings.poll) continue;
      last_look = Clock::now();
      auto seen = look();
      ARUV_TRY(seen);
      if (!*seen) continue;
      exit = **seen;
      exit_seen = Clock::now();
    }
    auto now = Clock::now();
    if (now - exit_seen > watch.timings.drain_max) break;
    if (now - exit_seen > watch.timings.drain_quiet && now - last_output > watch.timings.drain_quiet) break;
  }
  if (output_open) {
    // Past the drain limits: what is already queued still reaches the extension.
    while (lines_.take(line, std::chrono::milliseconds(0)) == OutputLines::Taken::Line) hand_over(watch, std::move(line));
  }
  while (!exit) {
    // The output has ended, so the exit is near; the kernel says when. A stop kills the child,
    // which ends this wait too. The handle stays in place until this object is gone.
    auto seen = turn_.process->wait_for(std::chrono::minutes(1));
    ARUV_TRY(seen);
    if (*seen) exit = **seen;
  }
  if (auto last = watch.parse_state.finish()) watch.on_event(std::move(*last));

  (void)errors_.wait_finished(watch.timings.stderr_wait);
  TurnEnd end;
  end.stopped = turn_.stop_requested.load();
  end.workspace = watch.workspace;
  end.marks = watch.marks;
  end.exit = *exit;
  end.errors = hide_known_secrets(watch.secrets, stderr_excerpt(errors_.take()));
  finished_ = true;
  return decide_outcome(watch.adapter.id(), end);
}

}  // namespace aruv
