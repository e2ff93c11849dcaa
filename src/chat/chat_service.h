#pragma once
// The side panel's chats: the table of running turns, one thread per turn, "send", "stop" and
// "agents", and the end of every turn when the host shuts down.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "bridge/frame_join.h"
#include "chat/chat_turn.h"
#include "chat/run_turn.h"
#include "util/json.h"
#include "util/thread_group.h"

namespace aruv {

// A "chat" message read once. `chat` is set only when it is a valid chat id; `send` is read for
// the "send" action only.
struct ChatMessage {
  std::string action;  // empty when absent
  std::optional<std::string> chat;
  Member<std::string> turn_id;
  SendMessage send;
};
std::optional<ChatMessage> read_chat_message(const Json& message);

class ChatService {
 public:
  // `post` sends one message to the extension, as its native frame; agent CLIs that list their
  // models run in `pool`, which outlives the service; `services` makes a turn's outside pieces
  // from the turn's own event sender (tests replace them), by default system_turn_services.
  // `join`, when given, says how the frame may join the one posted before it (text deltas).
  using Post = std::function<void(std::string frame, std::optional<FrameJoin> join)>;
  using PostFrame = std::function<void(std::string frame)>;
  using MakeServices = std::function<TurnServices(std::function<void(Json)> send)>;

  ChatService(Post post, ProcessPool& pool, MakeServices make_services = {});
  // Frames that never join.
  ChatService(PostFrame post, ProcessPool& pool, MakeServices make_services = {});
  ~ChatService();
  ChatService(const ChatService&) = delete;
  ChatService& operator=(const ChatService&) = delete;

  // Removes the per-turn files a previous host left in `folder`.
  static void remove_stale_turn_files(const std::string& folder);

  // A "chat" message; called on the thread that reads extension messages, returns at once.
  void handle(const Json& message);

  // Kills every running turn's process tree and removes its per-turn file, then waits up to
  // `wait` for the service's threads; true when they all ended.
  bool shutdown(std::chrono::milliseconds wait);

  size_t running_turns();

 private:
  void send(const ChatMessage& message, const std::string& chat_id);
  void stop(const ChatMessage& message, const std::string& chat_id);
  void agents(const std::string& chat_id);
  void run(const std::string& chat_id, const SendMessage& message, const std::shared_ptr<ChatTurn>& turn);
  void post_event(const std::string& chat_id, const std::optional<std::string>& turn_id, const Json& event);

  Post post_;
  ProcessPool& pool_;
  MakeServices make_services_;
  std::mutex table_lock_;
  std::unordered_map<std::string, std::shared_ptr<ChatTurn>> running_;
  ThreadGroup threads_;  // turn, stop and agents threads
};

}  // namespace aruv
