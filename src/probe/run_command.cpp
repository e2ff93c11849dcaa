#include "probe/run_command.h"

#include <optional>
#include <system_error>
#include <thread>

#include "util/text_queue.h"
#include "util/utf8.h"

namespace aruv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 8192;

// Reads at most kMaxCommandOutput bytes, then stops reading; the pipe stays open until the
// run ends, so a command with more to say blocks instead of failing on a closed pipe.
void read_output(Reader& from, TextQueue& queue) {
  size_t total = 0;
  char buffer[kReadChunk];
  while (total < kMaxCommandOutput) {
    auto n = from.read(buffer, std::min(sizeof buffer, kMaxCommandOutput - total));
    if (!n || *n == 0) break;
    total += *n;
    queue.push(std::string(buffer, *n));
  }
  queue.close();
}

// Joins on every path, after the slot (and so the process tree) is released.
struct Joiner {
  std::thread out, err;
  ~Joiner() {
    if (out.joinable()) out.join();
    if (err.joinable()) err.join();
  }
};

Result<CommandOutput> collect(ProcessPool& pool, ProcessPool::SlotKey key, TextQueue& queue, Clock::time_point deadline,
                              const RunCommandTimings& timings) {
  std::string output;
  bool output_open = true;
  std::optional<platform::ExitStatus> exit;
  Clock::time_point exit_seen, last_output = Clock::now();
  for (;;) {
    auto now = Clock::now();
    if (!exit && now >= deadline) return make_error("The command did not finish in time.");
    if (output_open) {
      size_t before = output.size();
      Clock::duration wait = timings.chunk_wait;
      if (!exit) wait = std::min(wait, deadline - now);
      output_open = queue.take_all(output, wait);
      if (output.size() != before) last_output = Clock::now();
    } else if (!exit) {
      std::this_thread::sleep_for(std::min<Clock::duration>(timings.exit_poll, deadline - now));
    }
    if (!exit) {
      auto seen = pool.look_at_child(key);
      ARUV_TRY(seen);
      if (*seen) {
        exit = **seen;
        exit_seen = Clock::now();
      }
    }
    if (exit) {
      if (!output_open) break;
      // Decided by the exit code: something the command started may hold the output open.
      now = Clock::now();
      bool quiet = now - exit_seen >= timings.drain_quiet && now - last_output >= timings.drain_quiet;
      if (quiet || now - exit_seen >= timings.drain_max) break;
    }
  }
  return CommandOutput{exit->success(), utf8_lossy(output)};
}

}  // namespace

Result<CommandOutput> run_command(ProcessPool& pool, platform::ProcessSpec command, std::chrono::milliseconds timeout,
                                  const RunCommandTimings& timings) {
  auto slot = PoolSlot::acquire(pool);
  if (!slot) return make_error("Cannot run the command right now. Try again shortly.");
  command.stdin_mode = platform::StdioMode::Pipe;
  command.stdout_mode = platform::StdioMode::Pipe;
  command.stderr_mode = platform::StdioMode::Pipe;
  auto deadline = Clock::now() + timeout;
  auto pipes = pool.spawn_in_slot(slot->key(), command);
  ARUV_TRY(pipes);
  pipes->stdin_pipe.reset();

  TextQueue queue;
  Result<CommandOutput> result = make_error("");
  {
    Joiner threads;
    try {
      threads.out = std::thread([&] { read_output(*pipes->stdout_pipe, queue); });
      threads.err = std::thread([&] { discard_rest(*pipes->stderr_pipe); });
      result = collect(pool, slot->key(), queue, deadline, timings);
    } catch (const std::system_error& e) {
      result = make_error(e.what());
    }
    // Killing the tree ends every writer of the pipes, so the readers end before the join;
    // abandoning the pipes ends them even if a process out of our reach holds an end.
    slot->release();
    if (pipes->abandon) pipes->abandon->abandon();
  }
  return result;
}

}  // namespace aruv
