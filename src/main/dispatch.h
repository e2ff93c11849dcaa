#pragma once
// The main loop: one native frame at a time, routed by "type".
#include <functional>

#include "bridge/browser_bridge.h"
#include "util/io.h"

namespace aruv {

struct DispatchHandlers {
  // Each receiver returns at once; slow work runs on its own thread and answers through post.
  std::function<void(const Json&)> workspace;
  std::function<void(const Json&)> chat;
  std::function<void(const Json&)> library;
  BrowserBridge* bridge = nullptr;
};

// Returns when the input ends between frames, or with the first fatal error.
Status run_dispatch(BufferedReader& in, const DispatchHandlers& handlers);

}  // namespace aruv
