/*
 * Ends a turn from outside: the stop flag first, then the process tree, then the turn's file.
 */
#include "chat/chat_turn.h"

#include "platform/files.h"

namespace aruv {

void stop_turn(ChatTurn& turn) {
  // Raised before locking, so a spawn waiting for the lock sees it.
  turn.stop_requested.store(true);
  std::lock_guard<std::mutex> guard(turn.process_lock);
  if (turn.process) turn.process->kill_tree();
}

void remove_turn_file(ChatTurn& turn) {
  std::lock_guard<std::mutex> guard(turn.file_lock);
  if (turn.file) ignore_error(platform::remove_path(*turn.file), "a leftover the next start removes");
}

void cleanup_turn(ChatTurn& turn) {
  stop_turn(turn);
  remove_turn_file(turn);
}

}  // namespace aruv
