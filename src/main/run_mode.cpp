#include "main/run_mode.h"

namespace aruv {

RunMode choose_run_mode(const std::vector<std::string>& args) {
  if (args.empty()) return RunMode::NativeHost;
  const std::string& first = args[0];
  // Chrome passes the extension origin first and may append more, e.g. a parent window.
  if (first == "native" || (first.size() >= 19 && first.rfind("chrome-extension://", 0) == 0)) {
    return RunMode::NativeHost;
  }
  if (args.size() == 1 && first == "mcp") return RunMode::McpRelay;
  if (args.size() == 1 && first == "--version") return RunMode::Version;
  return RunMode::Usage;
}

}  // namespace aruv
