#pragma once
// One user message of a chat: checked, prepared, run as one agent process, its events
// forwarded in order. The closing error and end events are the caller's.
#include <functional>
#include <string>
#include <string_view>

#include "chat/chat_turn.h"
#include "chat/turn_process.h"
#include "chat/turn_request.h"
#include "chat/turn_selection.h"
#include "util/json.h"

namespace aruv {

struct TurnServices {
  // Where an agent CLI runs to learn its models; outlives the turn.
  ProcessPool& pool;
  // Posts one event of this turn (the caller adds the envelope).
  std::function<void(Json)> send;
  RequestChecks checks = system_request_checks(pool);
  TurnLibraryLoader load_library = system_library_loader();
  std::function<Result<std::string>()> executable_path;
  // The neutral folder, created if missing.
  std::function<Result<std::string>()> prepare_chat_dir;
  TurnTimings timings;
};
TurnServices system_turn_services(ProcessPool& pool, std::function<void(Json)> send);

Status run_turn(std::string_view chat_id, const SendMessage& message, ChatTurn& turn, const TurnServices& services);

}  // namespace aruv
