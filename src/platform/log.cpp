#include "platform/log.h"

#include <string>

#include "platform/stdio.h"
#include "util/log_queue.h"

namespace aruv {
namespace {

// Never destroyed: its writer may be blocked on stderr for good when the process exits.
LogQueue& stderr_queue() {
  static LogQueue* queue = new LogQueue(platform::stderr_writer());
  return *queue;
}

}  // namespace

void log_line(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  stderr_queue().push(std::move(line));
}

bool flush_log(std::chrono::milliseconds limit) { return stderr_queue().flush(limit); }

}  // namespace aruv
