#pragma once
// Threads that run to their own end and are never joined (connection handlers, the accept loop).
#include <functional>

#include "util/result.h"

namespace aruv::platform {

// Starts body on a new thread that nobody joins. On Windows this bypasses std::thread::detach,
// which in the mingw-w64 threads library can start the thread on a freed start record under load.
Status start_detached_thread(std::function<void()> body);

}  // namespace aruv::platform
