#pragma once

namespace aruv {

// The Chrome native-messaging host; returns the process exit code.
int run_native_host();

}  // namespace aruv
