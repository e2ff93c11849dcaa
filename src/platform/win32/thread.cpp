/*
 * Runs a callable on a new thread that nobody joins, passing it over as a heap object.
 */
#include "platform/thread.h"

#include <windows.h>
#include <process.h>

#include <memory>

#include "platform/win32/text.h"

namespace aruv::platform {
namespace {

unsigned __stdcall run_body(void* arg) {
  // Takes ownership, so the callable is freed when the thread function returns.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return 0;
}

}  // namespace

Status start_detached_thread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  uintptr_t handle = _beginthreadex(nullptr, 0, run_body, owned.get(), 0, nullptr);
  if (handle == 0) return make_error(last_os_error_text());
  owned.release();  // the thread owns it now
  // Closing the handle does not stop the thread; it just gives up the means to wait for it.
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return {};
}

}  // namespace aruv::platform
