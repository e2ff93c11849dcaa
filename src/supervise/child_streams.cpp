#include "supervise/child_streams.h"

#include <algorithm>
#include <system_error>

namespace aruv {
namespace {

constexpr size_t kStdoutChunk = 64 * 1024;  // a full pipe's worth per read
constexpr size_t kStderrChunk = 4096;
// How long an abandoned reader may take to hand over what it held.
constexpr std::chrono::milliseconds kReaderEndWait{2000};
// One wait of the exit watcher; a wait ends at once when the child ends or is killed.
constexpr auto kWatchStep = std::chrono::minutes(1);
// The longest single sleep of read_to_exit without a deadline; the watcher wakes it on the exit.
constexpr auto kLongestSleep = std::chrono::hours(1);

void write_inputs(Writer& to, TextQueue& queue) {
  while (auto text = queue.next()) {
    if (!to.write_all(*text) || !to.flush()) break;
  }
  queue.close();
}

void read_lines(Reader& from, OutputLines& lines, const StreamLimits& limits) {
  std::string line;
  bool cut = false;  // the current line passed the cap; drop until its line feed
  size_t total = 0;
  char buffer[kStdoutChunk];
  for (;;) {
    size_t want = sizeof buffer;
    if (limits.output_cap != 0) {
      if (total >= limits.output_cap) break;
      want = std::min(want, limits.output_cap - total);
    }
    auto n = from.read(buffer, want);
    if (!n || *n == 0) break;
    total += *n;
    std::string_view chunk(buffer, *n);
    bool consumer_gone = false;
    while (!chunk.empty()) {
      size_t feed = chunk.find('\n');
      std::string_view part = chunk.substr(0, feed == std::string_view::npos ? chunk.size() : feed + 1);
      chunk.remove_prefix(part.size());
      if (!cut) {
        size_t room = limits.line_cap - line.size();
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
  if (!line.empty()) ignore_result(lines.push(std::move(line)), "a consumer that has gone wants no more lines");
  lines.close();
}

void read_errors(Reader& from, StderrTail& tail) {
  char buffer[kStderrChunk];
  for (;;) {
    auto n = from.read(buffer, sizeof buffer);
    if (!n || *n == 0) break;
    tail.append(std::string_view(buffer, *n));
  }
  tail.finish();
}

}  // namespace

ChildStreams::ChildStreams(const StreamLimits& limits)
    : limits_(limits), input_(limits.queued_inputs), lines_(limits.queued_lines, limits.queued_bytes) {}

Result<std::unique_ptr<ChildStreams>> ChildStreams::start(platform::ChildPipes pipes, ExitWait wait_exit,
                                                          const StreamLimits& limits) {
  std::unique_ptr<ChildStreams> self(new ChildStreams(limits));
  self->pipes_ = std::move(pipes);
  ChildStreams& s = *self;
  try {
    if (s.pipes_.stdin_pipe) {
      s.writer_ = std::thread([&s] {
        write_inputs(*s.pipes_.stdin_pipe, s.input_);
        // Closed as soon as the input ends: end of input for the child.
        s.pipes_.stdin_pipe.reset();
      });
    }
    else s.input_.close();
    if (s.pipes_.stdout_pipe) s.reader_ = std::thread([&s] { read_lines(*s.pipes_.stdout_pipe, s.lines_, s.limits_); });
    else s.lines_.close();
    if (s.pipes_.stderr_pipe) s.error_reader_ = std::thread([&s] { read_errors(*s.pipes_.stderr_pipe, s.errors_); });
    else s.errors_.finish();
    if (wait_exit) {
      s.watching_ = true;
      s.watcher_ = std::thread([&s, wait = std::move(wait_exit)] { s.watch_exit(wait); });
    }
  } catch (const std::system_error& e) {
    // The destructor abandons the pipes, which ends the threads that did start.
    return make_error(e.what());
  }
  return self;
}

ChildStreams::~ChildStreams() { finish(); }

void ChildStreams::watch_exit(const ExitWait& wait_exit) {
  for (;;) {
    auto seen = wait_exit(std::chrono::duration_cast<std::chrono::milliseconds>(kWatchStep));
    if (seen && !*seen) continue;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (seen) exit_ = **seen;
      else exit_error_ = seen.error().message;
      exit_changed_.notify_all();
    }
    lines_.wake();
    return;
  }
}

bool ChildStreams::send(std::string text) { return input_.push(std::move(text)); }

void ChildStreams::close_input() { input_.close(); }

Result<std::optional<platform::ExitStatus>> ChildStreams::read_to_exit(const std::function<void(std::string&)>& on_line,
                                                                        Clock::time_point deadline,
                                                                        const DrainTimings& timings) {
  if (!watching_) return make_error("The child's exit is not watched.");
  DrainWindow drain(timings, Clock::now());
  bool output_open = true;
  std::string line;
  // What the queue held at once: one hand-off from the reader for all of it.
  std::deque<std::string> batch;
  for (;;) {
    auto now = Clock::now();
    {
      std::unique_lock<std::mutex> guard(lock_);
      if (exit_error_) return make_error(*exit_error_);
      if (exit_) drain.exited(now);
      if (!exit_ && now >= deadline) return std::optional<platform::ExitStatus>();
      if (exit_ && (!output_open || drain.over(now))) break;
      if (!output_open) {
        // The output has ended, so the exit is near; the watcher says when.
        exit_changed_.wait_until(guard, std::min(deadline, now + kLongestSleep), [&] { return exit_known(); });
        continue;
      }
    }
    const Clock::time_point until = drain.exit_seen() ? drain.closes_at() : std::min(deadline, now + kLongestSleep);
    // Rounded up, so a wait never ends just before its moment and spins.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(until - now, Clock::duration::zero()));
    switch (lines_.take_all(batch, wait)) {
      case OutputLines::Taken::Line: {
        const auto took = Clock::now();
        for (; !batch.empty(); batch.pop_front()) on_line(batch.front());
        // Quiet is the child's silence, counted from when the next line could be taken, and the
        // window's limit counts no time the caller spent on lines: a caller slow to handle them
        // (its own output backed up, the browser not reading) must not close the window while
        // more lines wait.
        const auto handled = Clock::now();
        drain.held(took, handled);
        drain.output(handled);
        break;
      }
      case OutputLines::Taken::Finished: output_open = false; break;
      case OutputLines::Taken::Nothing: break;
    }
  }
  if (output_open) {
    // Past the drain window: the reads end now, and what the pipe, the reader and the queue
    // still held (a last line without its line feed, where the end of the output came late or
    // never) reaches the caller.
    if (pipes_.abandon) pipes_.abandon->abandon();
    while (lines_.take(line, kReaderEndWait) == OutputLines::Taken::Line) on_line(line);
  }
  std::lock_guard<std::mutex> guard(lock_);
  return exit_;
}

void ChildStreams::finish() {
  if (finished_) return;
  finished_ = true;
  // A reader waiting on a full queue is released, and the writer ends with its queue.
  lines_.abandon();
  input_.close();
  if (pipes_.abandon) pipes_.abandon->abandon();
  for (std::thread* t : {&writer_, &reader_, &error_reader_, &watcher_}) {
    if (t->joinable()) t->join();
  }
  // Our ends are closed now, not when this object goes.
  pipes_.stdin_pipe.reset();
  pipes_.stdout_pipe.reset();
  pipes_.stderr_pipe.reset();
}

}  // namespace aruv
