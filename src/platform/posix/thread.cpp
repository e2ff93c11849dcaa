/*
 * Runs a function on a detached thread and turns the system_error thrown when no thread can start
 * into an error result; an exception escaping the body itself would end the process.
 */
#include "platform/thread.h"

#include <system_error>
#include <thread>

namespace aruv::platform {

Status start_detached_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    return make_error(e.what());
  }
  return {};
}

}  // namespace aruv::platform
