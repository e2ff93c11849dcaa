#pragma once
// Cursor CLI's models: one CLI id stands for a model together with its effort level, so the ids
// are folded into models with effort lists, and a choice is mapped back to one id.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/adapter.h"
#include "supervise/process_pool.h"

namespace aruv {

// One CLI id, parsed.
struct CursorModelEntry {
  std::string name;
  std::optional<std::string> effort;
  std::string id;

  bool operator==(const CursorModelEntry&) const = default;
};

struct CursorModelGroup {
  std::string name;
  std::optional<std::string> plain_id;                           // the id without an effort word
  std::vector<std::pair<std::string, std::string>> variants;     // (effort word, CLI id)

  bool operator==(const CursorModelGroup&) const = default;
};

inline constexpr std::chrono::seconds kModelCacheSeconds{600};
inline constexpr std::chrono::seconds kCursorModelsLimit{20};

CursorModelEntry parse_cursor_model_id(std::string_view id);

// The order of the effort words parse_cursor_model_id produces; "xhigh" and "extra-high" rank
// equal. Unknown words rank after all of them.
int effort_rank(std::string_view effort);

// The output of `cursor-agent models` (terminal codes and all) as groups in order of first
// appearance, variants sorted by effort_rank.
std::vector<CursorModelGroup> parse_cursor_models_output(std::string_view output);

// None with a plain id; else "medium", else "high", else the first variant's effort.
std::optional<std::string> cursor_default_effort(const CursorModelGroup& group);

AgentModel cursor_agent_model(const CursorModelGroup& group);

// The CLI id for a choice; the model text itself when nothing matches.
std::string resolve_cursor_model(const std::vector<CursorModelGroup>& groups, std::string_view model,
                                 std::optional<std::string_view> effort);

// The last non-empty listing and when it was read. One listing runs at a time, without the lock
// held: callers that arrive meanwhile wait for its result instead of starting another, so a
// hanging CLI costs every caller the same one limit.
class CursorModelCache {
 public:
  using Clock = std::chrono::steady_clock;
  using Reader = std::function<std::vector<CursorModelGroup>()>;

  std::vector<CursorModelGroup> get(Clock::time_point now, const Reader& read);

 private:
  std::mutex lock_;
  std::condition_variable listed_;
  std::vector<CursorModelGroup> groups_;
  Clock::time_point read_at_{};
  bool listing_ = false;
  uint64_t listings_ = 0;       // finished listings, so a waiter knows its one has ended
  std::vector<CursorModelGroup> last_;  // the last listing's result, empty or not
};

// `program models` in the chat folder, with the environment of every Cursor CLI command.
platform::ProcessSpec cursor_models_command(const std::string& program);

// Runs `cursor-agent models` in the pool (in the chat folder); empty when the CLI is missing,
// fails, times out or prints no usable id.
std::vector<CursorModelGroup> read_cursor_models(ProcessPool& pool);

// The process's cached listing; a listing that is due runs in `pool` (empty once it shuts down).
std::vector<CursorModelGroup> cursor_models(ProcessPool& pool);

}  // namespace aruv
