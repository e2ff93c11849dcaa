#pragma once
// The host's only path to the extension after start-up: a queue of outgoing messages,
// its writer thread, and numbered browser commands matched with their replies.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/extension_frame.h"
#include "bridge/frame_join.h"
#include "bridge/native_output.h"
#include "util/bounded_queue.h"
#include "util/json.h"
#include "util/thread_group.h"

namespace aruv {

inline constexpr size_t kOutgoingQueueCapacity = 256;
// Bytes of queued frames beyond which a poster waits too (a larger frame passes alone): a
// browser that stops reading holds the chat's events in their agents' pipes, not in our memory.
inline constexpr size_t kOutgoingQueueBytes = 8u << 20;
inline constexpr std::chrono::milliseconds COMMAND_TIMEOUT{45000};

// Offered a reply's result text; true when it has answered the agent with it.
using ReplyAnswer = std::function<bool(std::string_view result)>;

// Lets another thread end a call's wait at once (the agent cancelled it). A reply that comes
// later is dropped like one after a time-out.
class CallCancel {
 public:
  void cancel();
  bool cancelled() const;

 private:
  friend class BrowserBridge;
  mutable std::mutex lock_;
  bool cancelled_ = false;
  std::function<void()> end_wait_;  // set while a call waits
};

class BrowserBridge {
 public:
  struct Options {
    std::chrono::milliseconds command_timeout = COMMAND_TIMEOUT;
    // Receives the writer's stderr lines (dropped messages, output failure).
    std::function<void(const std::string&)> report;
  };

  // Starts the writer thread over the given output. When no thread can be started the bridge
  // refuses every message, and writer_started() says why.
  BrowserBridge(NativeOutput& output, Options options);
  explicit BrowserBridge(NativeOutput& output);
  // A bridge whose writer runs, or why none could start.
  static Result<std::shared_ptr<BrowserBridge>> start(NativeOutput& output, Options options);
  static Result<std::shared_ptr<BrowserBridge>> start(NativeOutput& output);
  ~BrowserBridge();
  BrowserBridge(const BrowserBridge&) = delete;
  BrowserBridge& operator=(const BrowserBridge&) = delete;

  // Queues a message; waits while the queue is full; discards once the writer has ended.
  void post(Json message);
  // The same for a message already encoded as its native frame (length prefix and text).
  void post_frame(std::string frame);
  // Posts a frame that joins the one queued last when that one is joinable alike and the two
  // fit one native message: the browser then parses one event where the writer fell behind.
  void post_frame(std::string frame, FrameJoin join);

  // Waits until everything queued so far has been written or dropped (true), or the limit passes.
  // Used at shutdown, so that answers posted before stdin closed still reach the extension.
  bool flush(std::chrono::milliseconds limit);

  // Shutdown, after flush: refuses further messages and releases every caller still waiting
  // for a reply (none will come once the extension has gone). The writer ends when the queue
  // is empty.
  void close();

  const Status& writer_started() const { return writer_started_; }

  // Callers whose command is queued or sent and that wait for its reply now.
  size_t waiting_calls() const { return waiting_.load(); }
  // Posters held by a full queue now.
  size_t waiting_posts() const { return queue_.producers_waiting(); }

  // One browser command and its reply ("result" object), or a failure text.
  Result<Json> call(const std::string& session, const std::optional<std::string>& turn_id, const std::string& name,
                    const Json& args);
  // The same, with the result as its compact JSON text, ready to be written out unchanged.
  Result<std::string> call_text(const std::string& session, const std::optional<std::string>& turn_id,
                                const std::string& name, const Json& args);
  // As call_text, but the thread that reads the reply first offers its text to `answer`, which
  // writes the agent's answer itself when it can do so without waiting (true) and otherwise
  // leaves it to the caller (false). Nothing when `answer` took it. `answer` runs once at most,
  // never after the call has returned.
  Result<std::optional<std::string>> call_answering(const std::string& session,
                                                    const std::optional<std::string>& turn_id,
                                                    const std::string& name, const Json& args, ReplyAnswer answer,
                                                    CallCancel* cancel = nullptr);

  // An extension message that is not of a routed type.
  Status handle_reply(const Json& message);
  // A reply already taken apart (see read_fast_reply); an unknown or expired id is ignored.
  // Without `answer_here` the reply goes to its waiting caller, whose thread writes the answer:
  // a reader with more replies waiting hands them out instead of writing each one itself.
  void deliver(BrowserReply reply, bool answer_here = true);

 private:
  class ReplySlot;
  struct Outgoing {
    Json value;
    std::optional<uint64_t> command_id;
    std::string frame;  // when not empty: the message, already encoded (value is unused)
    std::optional<FrameJoin> join;
  };
  // The byte bound counts the encoded frames.
  struct FrameBytes {
    size_t operator()(const Outgoing& message) const { return message.frame.size(); }
  };

  void enqueue(Outgoing message);
  // Puts the frame's middle into the last queued frame when both are joinable alike.
  static bool join_frames(Outgoing& last, Outgoing& message);
  // Writes a command's frame from the caller's thread when nothing is queued before it and the
  // output takes it without waiting; otherwise queues it. False when it was refused.
  bool send_command(uint64_t id, Json command);
  // After a failed write: refuses new messages and releases every waiting caller.
  void end_writer(const Error& failure);

  void run_writer();
  // Removes the pending entry, which closes the caller's slot if nothing was sent.
  void drop_pending(uint64_t id);

  NativeOutput& output_;
  Options options_;

  // Closed at shutdown (the writer ends once it is empty), abandoned when the writer has ended.
  BoundedQueue<Outgoing, FrameBytes> queue_{kOutgoingQueueCapacity, kOutgoingQueueBytes};

  std::mutex pending_lock_;
  std::map<uint64_t, std::shared_ptr<ReplySlot>> pending_;

  std::atomic<uint64_t> next_id_{1};
  std::atomic<size_t> waiting_{0};
  Status writer_started_;
  // Last, so that the writer is joined before anything it uses goes.
  ThreadGroup writer_;
};

}  // namespace aruv
