#pragma once
// The "library" extension message: validated on the message thread, answered by a worker thread
// of its own with exactly one "library_result".
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "library/snapshot.h"
#include "supervise/process_pool.h"
#include "util/json.h"
#include "util/thread_group.h"
#include "workspace/folder.h"

namespace aruv {

struct LibraryRequest {
  std::string request_id;
  std::string action;  // "list", "toggle" or "probe"
  AgentId agent = AgentId::Claude;
  std::string id;           // "probe" and "toggle"
  std::string fingerprint;  // "probe" and "toggle"
  bool enabled = false;     // "toggle"
  std::optional<WorkspaceReference> workspace;
};

// The request when its shape is one of the accepted combinations. `reply_id` receives the id a
// refusal echoes: the request's own when it is valid, else "".
std::optional<LibraryRequest> validate_library_request(const Json& message, std::string& reply_id);

Json library_error_reply(const std::string& request_id, ErrorCode code, const std::string& message);

// The reply for a request, built on the calling thread (the worker's); probes and Cursor CLI
// commands run in the pool.
Json run_library_request(const LibraryRequest& request, ProcessPool& pool);

// The reply's native frame, encoded once: measuring it is encoding it. A reply that would not fit
// one native message is replaced by the "too large" error.
std::string library_reply_frame(const Json& reply, const std::string& request_id);

class LibraryRequests : public std::enable_shared_from_this<LibraryRequests> {
 public:
  // Takes each reply as its encoded native frame.
  using Post = std::function<void(std::string frame)>;
  // The pool outlives the requests: the host shuts it down (ending running probes) before it
  // waits for them.
  static std::shared_ptr<LibraryRequests> create(Post post, ProcessPool& pool);

  // Called on the thread that reads extension messages; returns at once.
  void handle(const Json& message);
  // Host shutdown: waits up to `wait` for the workers; true when they all ended.
  bool shutdown(std::chrono::milliseconds wait);

 private:
  LibraryRequests(Post post, ProcessPool& pool) : post_(std::move(post)), pool_(pool) {}
  Post post_;
  ProcessPool& pool_;
  ThreadGroup workers_;
};

}  // namespace aruv
