#include "bridge/browser_bridge.h"

#include "util/json_view.h"
#include "platform/log.h"

namespace aruv {

// A one-shot channel carrying one reply. Closing it without a value wakes the waiter too.
// The waiter is woken after the lock is released, so it does not wake only to block on it.
class BrowserBridge::ReplySlot {
 public:
  explicit ReplySlot(ReplyAnswer answer = {}) : answer_(std::move(answer)) {}

  // Stores the value, or hands it to the caller's answer when that takes it at once; wake()
  // then lets the waiter see which. Nothing once the waiter has given up.
  void put(std::string value, bool answer_here) {
    std::lock_guard<std::mutex> guard(lock_);
    if (done_) return;
    if (answer_here && answer_ && answer_(value)) answered_ = true;
    else value_ = std::move(value);
    done_ = true;
  }
  void wake() { ready_.notify_all(); }
  void close() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      done_ = true;
    }
    wake();
  }
  // nullopt with timed_out set, or nullopt for a closed channel, or nullopt with answered set.
  // A waiter that times out closes the slot in the same hold of the lock, so a reply that comes
  // later is never answered beside its time-out.
  std::optional<std::string> wait(std::chrono::milliseconds timeout, bool& timed_out, bool& answered) {
    std::unique_lock<std::mutex> guard(lock_);
    timed_out = !ready_.wait_for(guard, timeout, [&] { return done_; });
    done_ = true;
    answered = answered_;
    return std::move(value_);
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  ReplyAnswer answer_;
  std::optional<std::string> value_;
  bool answered_ = false;
  bool done_ = false;
};

namespace {

// At most this many queued messages are written together.
constexpr size_t kWriteBatch = 64;
constexpr size_t kJoinedWrite = 256 * 1024;

std::string incomplete(const std::string& reason) {
  return "Chrome operation did not complete (" + reason + "); inspect the tab before retrying";
}

}  // namespace

void CallCancel::cancel() {
  std::function<void()> end_wait;
  {
    std::lock_guard<std::mutex> guard(lock_);
    cancelled_ = true;
    end_wait = end_wait_;
  }
  if (end_wait) end_wait();
}

bool CallCancel::cancelled() const {
  std::lock_guard<std::mutex> guard(lock_);
  return cancelled_;
}

BrowserBridge::BrowserBridge(NativeOutput& output) : BrowserBridge(output, Options{}) {}

BrowserBridge::BrowserBridge(NativeOutput& output, Options options) : output_(output), options_(std::move(options)) {
  if (!options_.report) options_.report = [](const std::string& line) { log_line(line); };
  writer_ = std::thread([this] { run_writer(); });
}

BrowserBridge::~BrowserBridge() {
  {
    std::lock_guard<std::mutex> guard(queue_lock_);
    closing_ = true;
  }
  queue_not_empty_.notify_all();
  queue_not_full_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void BrowserBridge::post(Json message) { enqueue(Outgoing{std::move(message), std::nullopt, {}, {}}); }

void BrowserBridge::post_frame(std::string frame) { enqueue(Outgoing{Json(), std::nullopt, std::move(frame), {}}); }

void BrowserBridge::post_frame(std::string frame, FrameJoin join) {
  if (join.head < 4 || join.head + join.tail > frame.size()) return post_frame(std::move(frame));
  enqueue(Outgoing{Json(), std::nullopt, std::move(frame), join});
}

bool BrowserBridge::join_last(Outgoing& message) {
  if (!message.join || queue_.empty() || !queue_.back().join) return false;
  Outgoing& last = queue_.back();
  const FrameJoin a = *last.join, b = *message.join;
  const std::string_view mine(message.frame), theirs(last.frame);
  // The length prefix differs; the rest of the head and the tail must not.
  if (a.head != b.head || a.tail != b.tail) return false;
  if (mine.substr(4, b.head - 4) != theirs.substr(4, a.head - 4)) return false;
  if (mine.substr(mine.size() - b.tail) != theirs.substr(theirs.size() - a.tail)) return false;
  const std::string_view middle = mine.substr(b.head, mine.size() - b.head - b.tail);
  const size_t body = last.frame.size() - 4 + middle.size();
  if (body > kMaxOutboundFrame) return false;
  last.frame.insert(last.frame.size() - a.tail, middle);
  for (int i = 0; i < 4; ++i) last.frame[i] = static_cast<char>((body >> (8 * i)) & 0xFF);
  queued_bytes_ += middle.size();
  return true;
}

void BrowserBridge::enqueue(Outgoing message) {
  std::unique_lock<std::mutex> guard(queue_lock_);
  // Joining adds no entry, only the bytes of the middle, within the byte bound.
  if (!writer_ended_ && !closing_ && queued_bytes_ < kOutgoingQueueBytes && join_last(message)) return;
  auto room = [&] {
    return (queue_.size() < kOutgoingQueueCapacity && (queue_.empty() || queued_bytes_ < kOutgoingQueueBytes)) ||
           writer_ended_ || closing_;
  };
  if (!room()) {
    ++waiting_posts_;
    queue_not_full_.wait(guard, room);
    --waiting_posts_;
  }
  if (writer_ended_ || closing_) return;
  queued_bytes_ += message.frame.size();
  queue_.push_back(std::move(message));
  queue_not_empty_.notify_one();
}

void BrowserBridge::close() {
  {
    std::lock_guard<std::mutex> guard(queue_lock_);
    closing_ = true;
  }
  queue_not_empty_.notify_all();
  queue_not_full_.notify_all();
  std::map<uint64_t, std::shared_ptr<ReplySlot>> abandoned;
  {
    std::lock_guard<std::mutex> guard(pending_lock_);
    abandoned.swap(pending_);
  }
  for (auto& [id, slot] : abandoned) slot->close();
}

Result<Json> BrowserBridge::call(const std::string& session, const std::optional<std::string>& turn_id,
                                 const std::string& name, const Json& args) {
  auto text = call_text(session, turn_id, name, args);
  ARUV_TRY(text);
  return parse_json(*text);
}

Result<std::string> BrowserBridge::call_text(const std::string& session, const std::optional<std::string>& turn_id,
                                             const std::string& name, const Json& args) {
  auto reply = call_answering(session, turn_id, name, args, {});
  ARUV_TRY(reply);
  return std::move(**reply);
}

Result<std::optional<std::string>> BrowserBridge::call_answering(const std::string& session,
                                                                 const std::optional<std::string>& turn_id,
                                                                 const std::string& name, const Json& args,
                                                                 ReplyAnswer answer, CallCancel* cancel) {
  const uint64_t id = next_id_.fetch_add(1);
  auto slot = std::make_shared<ReplySlot>(std::move(answer));
  if (cancel) {
    std::lock_guard<std::mutex> guard(cancel->lock_);
    if (cancel->cancelled_) return make_error(incomplete("cancelled"));
    cancel->end_wait_ = [slot] { slot->close(); };
  }
  struct EndWaitGone {
    CallCancel* cancel;
    ~EndWaitGone() {
      if (!cancel) return;
      std::lock_guard<std::mutex> guard(cancel->lock_);
      cancel->end_wait_ = nullptr;
    }
  } end_wait_gone{cancel};
  {
    std::lock_guard<std::mutex> guard(pending_lock_);
    pending_.emplace(id, slot);
  }
  Json command = {{"args", args}, {"id", id}, {"name", name}, {"session", session}};
  if (turn_id) command["turnId"] = *turn_id;

  if (!send_command(id, std::move(command))) {
    drop_pending(id);
    return make_error("Chrome connection is unavailable or busy");
  }

  bool timed_out = false;
  bool answered = false;
  ++waiting_;
  std::optional<std::string> reply = slot->wait(options_.command_timeout, timed_out, answered);
  --waiting_;
  drop_pending(id);
  if (answered) return std::optional<std::string>();
  if (reply) return reply;
  if (cancel && cancel->cancelled()) return make_error(incomplete("cancelled"));
  if (timed_out) return make_error(incomplete("timed out waiting on channel"));
  return make_error(incomplete("channel is empty and sending half is closed"));
}

// A hand-off to the writer thread costs a wake-up on every call, and on a busy machine that
// wake-up is the slowest step of the round trip; so an idle bridge writes a small command
// itself. It never waits on a browser that stopped reading: a write the output cannot take at
// once goes to the queue, as does one behind queued messages (order is kept).
bool BrowserBridge::send_command(uint64_t id, Json command) {
  auto frame = encode_frame(command);
  std::unique_lock<std::mutex> guard(queue_lock_);
  if (queue_.size() >= kOutgoingQueueCapacity || writer_ended_ || closing_) return false;
  if (frame && queue_.empty() && !busy_) {
    std::unique_lock<std::mutex> out_guard(output_.lock());
    if (output_.takes_at_once_locked(frame->size())) {
      Status written = output_.write_encoded_locked(*frame);
      out_guard.unlock();
      if (!written) {
        guard.unlock();
        end_writer(written.error());
      }
      // A failed write released the caller with the others.
      return true;
    }
  }
  if (frame) {
    queued_bytes_ += frame->size();
    queue_.push_back(Outgoing{Json(), id, std::move(frame).value(), {}});
  } else {
    queue_.push_back(Outgoing{std::move(command), id, {}, {}});
  }
  guard.unlock();
  queue_not_empty_.notify_one();
  return true;
}

void BrowserBridge::end_writer(const Error& failure) {
  options_.report("Chrome native output failed: " + failure.message);
  // Refuse new commands first: one queued after the waiters are released would wait for
  // its full timeout with nobody left to write it.
  {
    std::lock_guard<std::mutex> guard(queue_lock_);
    writer_ended_ = true;
    queue_.clear();
    queued_bytes_ = 0;
  }
  std::map<uint64_t, std::shared_ptr<ReplySlot>> abandoned;
  {
    std::lock_guard<std::mutex> guard(pending_lock_);
    abandoned.swap(pending_);
  }
  for (auto& [id, slot] : abandoned) slot->close();
  queue_not_full_.notify_all();
  queue_not_empty_.notify_all();
  queue_idle_.notify_all();
}

void BrowserBridge::drop_pending(uint64_t id) {
  std::shared_ptr<ReplySlot> slot;
  {
    std::lock_guard<std::mutex> guard(pending_lock_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    slot = std::move(it->second);
    pending_.erase(it);
  }
  slot->close();
}

Result<BrowserReply> reply_from_message(const Json& message) {
  BrowserReply reply;
  const Json* id_value = member(message, "id");
  if (!id_value || !as_u64(*id_value, reply.id)) return make_error("Missing native reply id");
  const Json* result = member(message, "result");
  if (result && result->is_object()) {
    reply.result = dump_json(*result);
  } else {
    reply.result = R"({"content":[{"text":"Invalid Chrome reply","type":"text"}],"isError":true})";
  }
  return reply;
}

std::optional<BrowserReply> read_fast_reply(std::string_view frame_text) {
  auto view = read_json_view(frame_text);
  if (!view || view->kind != JsonView::Kind::Object || view->find("type")) return std::nullopt;
  const JsonView* id = view->find("id");
  const JsonView* result = view->find("result");
  if (!id || id->kind != JsonView::Kind::Integer || id->token[0] == '-') return std::nullopt;
  if (!result || result->kind != JsonView::Kind::Object) return std::nullopt;
  BrowserReply reply;
  for (char digit : id->token) reply.id = reply.id * 10 + uint64_t(digit - '0');  // range checked by the reader
  reply.result.reserve(frame_text.size() + kReplyWrappingRoom);
  result->append_compact(reply.result);
  return reply;
}

Status BrowserBridge::handle_reply(const Json& message) {
  auto reply = reply_from_message(message);
  ARUV_TRY(reply);
  deliver(std::move(reply).value());
  return {};
}

void BrowserBridge::deliver(BrowserReply reply, bool answer_here) {
  std::shared_ptr<ReplySlot> slot;
  {
    std::lock_guard<std::mutex> guard(pending_lock_);
    auto it = pending_.find(reply.id);
    if (it == pending_.end()) return;
    slot = std::move(it->second);
    pending_.erase(it);
  }
  // Outside the lock: the caller's answer may write to its agent here.
  slot->put(std::move(reply.result), answer_here);
  // Woken outside the lock: the caller's first step is to take it (to drop its entry).
  slot->wake();
}

bool BrowserBridge::flush(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(queue_lock_);
  return queue_idle_.wait_for(guard, limit, [&] { return (queue_.empty() && !busy_) || writer_ended_; });
}

void BrowserBridge::run_writer() {
  std::vector<Outgoing> batch;
  std::string joined;  // the batch's frames, when there are several: one write for them all
  for (;;) {
    batch.clear();
    {
      std::unique_lock<std::mutex> guard(queue_lock_);
      busy_ = false;
      if (queue_.empty()) queue_idle_.notify_all();
      queue_not_empty_.wait(guard, [&] { return !queue_.empty() || closing_; });
      if (queue_.empty()) return;
      // Whatever is queued goes out together: a chat streams many small events, and a write
      // each would cost a system call and a wake-up of the reader each.
      while (!queue_.empty() && batch.size() < kWriteBatch) {
        queued_bytes_ -= queue_.front().frame.size();
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      busy_ = true;
    }
    queue_not_full_.notify_all();

    // Frames are gathered into one write up to kJoinedWrite bytes; a larger one goes alone.
    Status written;
    auto write = [&](std::string_view bytes) {
      if (!written || bytes.empty()) return;
      std::lock_guard<std::mutex> out_guard(output_.lock());
      written = output_.write_encoded_locked(bytes);
    };
    joined.clear();
    for (Outgoing& next : batch) {
      if (next.command_id) {
        std::lock_guard<std::mutex> guard(pending_lock_);
        if (!pending_.count(*next.command_id)) continue;  // its caller already gave up
      }
      auto frame = next.frame.empty() ? encode_frame(next.value) : Result<std::string>(std::move(next.frame));
      if (!frame) {
        options_.report("Dropped a message to Chrome: " + frame.error().message);
        uint64_t id = 0;
        if (const Json* id_value = member(next.value, "id"); id_value && as_u64(*id_value, id)) drop_pending(id);
        continue;
      }
      if (joined.size() + frame->size() > kJoinedWrite) {
        write(joined);
        joined.clear();
        if (frame->size() > kJoinedWrite) {
          write(*frame);
          continue;
        }
      }
      joined += *frame;
    }
    write(joined);
    if (!written) {
      end_writer(written.error());
      return;
    }
  }
}

}  // namespace aruv
