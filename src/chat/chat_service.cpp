/*
 * Turns "chat" messages into agent turns and the turns' events into native frames. handle hands
 * the slow work to threads of the ThreadGroup: send enters a turn in the running table, and run
 * carries it through run_turn and reports the outcome. The table, guarded by table_lock_, holds at
 * most one turn per chat; stop, shutdown and the destructor find turns there and end them through
 * the shared ChatTurn. run takes its entry out of the table before it posts "end".
 */
#include "chat/chat_service.h"

#include "agents/adapter_registry.h"
#include "chat/chat_event.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/log.h"

namespace aruv {
namespace {

constexpr std::string_view kTurnFilePrefix = "mcp-turn-";

}  // namespace

std::optional<ChatMessage> read_chat_message(const Json& message) {
  const std::string* action = string_member(message, "action");
  if (!action) return std::nullopt;
  ChatMessage out;
  out.action = *action;
  const std::string* chat = string_member(message, "chat");
  if (chat && is_valid_chat_id(*chat)) out.chat = *chat;
  // A null "turnId" counts as absent, while a value such as 7 is kept as Invalid without text, so
  // that send refuses it instead of running a turn without an id.
  if (const Json* turn = member(message, "turnId"); turn && !turn->is_null()) {
    out.turn_id.state = turn->is_string() ? Member<std::string>::State::Given : Member<std::string>::State::Invalid;
    if (turn->is_string()) out.turn_id.value = turn->get<std::string>();
  }
  if (out.action == "send") out.send = read_send_message(message);
  return out;
}

ChatService::ChatService(PostFrame post, ProcessPool& pool, MakeServices make_services)
    : ChatService(Post([post = std::move(post)](std::string frame, std::optional<FrameJoin>) { post(std::move(frame)); }),
                  pool, std::move(make_services)) {}

ChatService::ChatService(Post post, ProcessPool& pool, MakeServices make_services)
    : post_(std::move(post)), pool_(pool), make_services_(std::move(make_services)) {
  if (!make_services_)
    make_services_ = [&pool](std::function<void(Json)> send) { return system_turn_services(pool, std::move(send)); };
}

// Ends the running turns so that the join does not wait for agents to finish by themselves.
// threads_ is the last member and so is destroyed first, while the table, its lock and post_ still
// exist for the threads that use them.
ChatService::~ChatService() {
  threads_.request_stop();
  {
    std::lock_guard<std::mutex> guard(table_lock_);
    for (auto& [chat, turn] : running_) cleanup_turn(*turn);
  }
  // The ThreadGroup joins what is left.
}

void ChatService::remove_stale_turn_files(const std::string& folder) {
  auto names = platform::folder_names(folder);
  if (!names) return;
  for (const auto& name : *names)
    if (name.starts_with(kTurnFilePrefix)) ignore_error(platform::remove_path(platform::join_path(folder, name)), "a leftover the next start removes");
}

void ChatService::post_event(const std::string& chat_id, const std::optional<std::string>& turn_id,
                             const Json& event) {
  auto frame = chat_event_frame(chat_id, turn_id, event);
  if (!frame) {
    log_line("Dropped a message to Chrome: " + frame.error().message);
    return;
  }
  // Computed before the frame is moved away. For chat "c1", no turn id and the delta "Hi", the
  // text starts at byte 34 (4 of length, 30 of opening) and 38 bytes follow it.
  std::optional<FrameJoin> join = delta_join(*frame, chat_id, event);
  post_(std::move(frame).value(), join);
}

void ChatService::handle(const Json& message) {
  auto read = read_chat_message(message);
  if (!read) return;
  const std::optional<std::string>& chat_id = read->chat;
  // "agents" is answered even without a valid chat id, under an empty one; "send" and "stop" are
  // then ignored.
  if (read->action == "agents") {
    agents(chat_id.value_or(std::string()));
  } else if (read->action == "send") {
    if (chat_id) send(*read, *chat_id);
  } else if (read->action == "stop") {
    if (chat_id) stop(*read, *chat_id);
  }
}

void ChatService::send(const ChatMessage& message, const std::string& chat_id) {
  std::optional<std::string> turn_id;
  // Refusals echo the request's "turnId" whenever it is a string, valid or not.
  std::optional<std::string> echoed;
  if (message.turn_id.given()) echoed = message.turn_id.value;
  if (!message.turn_id.absent()) {
    if (!echoed || !is_valid_chat_id(*echoed)) {
      post_event(chat_id, echoed, error_event("Invalid turn id", {}));
      post_event(chat_id, echoed, end_event());
      return;
    }
    turn_id = echoed;
  }
  auto turn = std::make_shared<ChatTurn>(turn_id);
  {
    std::lock_guard<std::mutex> guard(table_lock_);
    auto found = running_.find(chat_id);
    if (found != running_.end()) {
      // Two sends without an id compare equal too, so the second is dropped without a reply.
      if (found->second->turn_id == turn_id) return;  // a repeat of the running request
      // Posted after the lock is released.
      turn.reset();
    } else {
      // Entered before the thread starts, so that a stop handled next finds the turn and run
      // cannot look for its entry before it is there.
      running_.emplace(chat_id, turn);
    }
  }
  if (!turn) {
    post_event(chat_id, echoed, error_event("This chat is already running.", {}));
    post_event(chat_id, echoed, end_event());
    return;
  }
  auto started = threads_.start([this, chat_id, send = message.send, turn] { run(chat_id, send, turn); });
  if (!started) {
    {
      std::lock_guard<std::mutex> guard(table_lock_);
      // No run will remove this entry; left behind, it would block later sends of the chat.
      running_.erase(chat_id);
    }
    post_event(chat_id, turn_id, error_event(started.error().message, {}));
    post_event(chat_id, turn_id, end_event());
  }
}

void ChatService::run(const std::string& chat_id, const SendMessage& message, const std::shared_ptr<ChatTurn>& turn) {
  Status outcome = make_error("");
  {
    TurnServices services = make_services_([this, &chat_id, &turn](Json event) {
      post_event(chat_id, turn->turn_id, event);
    });
    outcome = run_turn(chat_id, message, *turn, services);
  }
  remove_turn_file(*turn);
  if (!outcome) {
    Error error = std::move(outcome).take_error();
    // A killed agent fails in its own way; the flag puts "Stopped." in place of that text. A turn
    // that succeeded despite a late stop reports no error.
    if (turn->stop_requested.load()) error = make_error("Stopped.");
    post_event(chat_id, turn->turn_id, error_event(error.message, error_code_name(error)));
  }
  {
    // Freed before "end" is posted, so that a send made in answer to "end" is not refused as
    // already running.
    std::lock_guard<std::mutex> guard(table_lock_);
    auto found = running_.find(chat_id);
    if (found != running_.end() && found->second == turn) running_.erase(found);
  }
  post_event(chat_id, turn->turn_id, end_event());
}

void ChatService::stop(const ChatMessage& message, const std::string& chat_id) {
  std::shared_ptr<ChatTurn> turn;
  {
    std::lock_guard<std::mutex> guard(table_lock_);
    auto found = running_.find(chat_id);
    if (found != running_.end()) turn = found->second;
  }
  if (!turn) return;
  // With a string id only that turn is stopped, so a late stop for "t1" does not end "t2"; without
  // one, only a turn that has no id matches.
  bool matches = message.turn_id.given() ? turn->turn_id == message.turn_id.value : !turn->turn_id.has_value();
  if (!matches) return;
  // Killing a tree may wait (taskkill on Windows): never on the thread that reads the extension.
  turn->stop_requested.store(true);
  auto started = threads_.start([turn] { stop_turn(*turn); });
  // Without a thread the kill runs here: the reader waits, but the agent does not go on running.
  if (!started) stop_turn(*turn);
}

void ChatService::agents(const std::string& chat_id) {
  auto started = threads_.start([this, chat_id] {
    post_event(chat_id, std::nullopt, {{"type", "agents"}, {"agents", agent_capabilities(pool_)}});
  });
  // Without its thread the request would go unanswered and the panel would wait for the list.
  if (!started) post_event(chat_id, std::nullopt, error_event(started.error().message, {}));
}

// Agents are killed first so that turn threads waiting on them can end within `wait`. The lock is
// released before the join because run needs it to remove its entry.
bool ChatService::shutdown(std::chrono::milliseconds wait) {
  {
    std::lock_guard<std::mutex> guard(table_lock_);
    for (auto& [chat, turn] : running_) cleanup_turn(*turn);
  }
  threads_.request_stop();
  return threads_.join_all(wait);
}

size_t ChatService::running_turns() {
  std::lock_guard<std::mutex> guard(table_lock_);
  return running_.size();
}

}  // namespace aruv
