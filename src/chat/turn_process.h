#pragma once
// One agent process of a chat turn: started with the chat's environment and pipes, fed its
// prompt, read line by line, waited for, and judged.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agents/adapter.h"
#include "agents/turn_parse_state.h"
#include "chat/chat_turn.h"
#include "supervise/supervised_child.h"
#include "secrets/secret_set.h"
#include "util/result.h"

namespace aruv {

inline constexpr size_t kTurnMessageLimit = 1500;

struct TurnTimings {
  DrainTimings drain;
  std::chrono::milliseconds stderr_wait{500};
};

// What the turn learnt from the events it forwarded.
struct TurnMarks {
  bool done = false;              // the agent reported "done"
  bool classified_error = false;  // an agent "error" event was given a code
};

// The facts the outcome is decided from.
struct TurnEnd {
  bool stopped = false;
  bool workspace = false;
  TurnMarks marks;
  platform::ExitStatus exit;
  std::string errors;  // the error output excerpt, already redacted
};

// Success, or the failure's message and code.
Status decide_outcome(const AgentAdapter& agent, const TurnEnd& end);

class TurnProcess {
 public:
  struct Launch {
    AgentCommand command;
    std::string label;  // for "Cannot start …"
    std::string prompt;
    std::string working_dir;
    std::string chat_id;
    std::optional<std::string> turn_id;
  };

  // Spawns (unless the turn was stopped) and starts its streams.
  static Result<std::unique_ptr<TurnProcess>> start(ChatTurn& turn, const Launch& launch);

  // After a finished wait() what the agent left running keeps running (until the host ends);
  // after a stop, or without a finished wait, the tree is killed. The streams are finished
  // either way: something left running may hold the pipes.
  ~TurnProcess();
  TurnProcess(const TurnProcess&) = delete;
  TurnProcess& operator=(const TurnProcess&) = delete;

  struct Watch {
    const AgentAdapter& adapter;
    TurnParseState& parse_state;
    const std::function<void(AgentEvent)>& on_event;
    const TurnMarks& marks;  // updated by on_event
    bool workspace = false;
    const SecretSet& secrets;
    TurnTimings timings;
  };
  // Forwards every event of the agent's output and returns the turn's outcome.
  Status wait(const Watch& watch);

 private:
  TurnProcess(ChatTurn& turn) : turn_(turn) {}
  void hand_over(const Watch& watch, std::string line);

  ChatTurn& turn_;
  bool finished_ = false;
  size_t largest_line_ = 0;  // of the agent's output; big ones leave memory to give back
  std::unique_ptr<SupervisedChild> child_;
};

}  // namespace aruv
