#include "endpoint/relay.h"
#include "main/native_host.h"
#include "main/run_mode.h"
#include "util/version.h"
#include "platform/args.h"
#include "platform/memory.h"
#include "platform/stdio.h"
#include "platform/log.h"

#include <string>
#include <vector>

namespace {

int run(const std::vector<std::string>& args) {
  using namespace aruv;
  switch (choose_run_mode(args)) {
    case RunMode::Version: {
      auto written = platform::stdout_writer().write_all(std::string("Aruv Browser ") + kVersion + "\n");
      return written ? 0 : 1;
    }
    case RunMode::Usage:
      log_line("Usage: aruv-browser mcp | --version. Chrome launches the native host.");
      return 1;
    case RunMode::McpRelay:
      // A 4 MiB result is then copied through reused pages, as in the host.
      platform::tune_allocator();
      return run_relay();
    case RunMode::NativeHost:
      return run_native_host();
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  aruv::platform::init_process_io();
  const int code = run(aruv::platform::command_line_args(argc, argv));
  // The last lines (often the reason for code 1) are still queued; a stderr nobody reads only
  // delays the exit by the bound.
  aruv::flush_log(aruv::kLogFlushWait);
  return code;
}
