#pragma once
// Diagnostics: one line on stderr each, nothing before the text. Logging never waits for stderr:
// lines go through a bounded queue and are dropped (and counted) when nobody reads them.
#include <chrono>
#include <string_view>

namespace aruv {

void log_line(std::string_view text);

// Before the process ends: waits up to `limit` for the queued lines to reach stderr.
bool flush_log(std::chrono::milliseconds limit);

inline constexpr std::chrono::milliseconds kLogFlushWait{2000};

}  // namespace aruv
