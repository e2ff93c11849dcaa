/*
 * Sends each message to stderr as one newline-terminated line, one caller at a time.
 */
#include "platform/log.h"

#include <mutex>
#include <string>

#include "platform/stdio.h"

namespace aruv {

void log_line(std::string_view text) {
  static std::mutex lock;
  // Joined beforehand so text and newline share one write_all.
  std::string line(text);
  line.push_back('\n');
  std::lock_guard<std::mutex> guard(lock);
  ignore_error(platform::stderr_writer().write_all(line), "a log line has nowhere else to go");
}

}  // namespace aruv
