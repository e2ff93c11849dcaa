#pragma once
// Walks every link between Chrome, the host and the agent CLIs, and names the first broken one.
#include <string>
#include <vector>

#include "setup/host_locations.h"
#include "setup/setup_args.h"

namespace aruv {

struct CheckLine {
  bool ok = false;
  std::string text;  // what holds, or what is broken
  std::string fix;   // for a broken link: what the user does about it
};

// The links in order, up to and including the first broken one.
struct CheckReport {
  std::vector<CheckLine> lines;
  bool ok() const { return !lines.empty() && lines.back().ok; }
};

CheckReport run_health_check(const SetupOptions& options, const HostLocations& where);

}  // namespace aruv
