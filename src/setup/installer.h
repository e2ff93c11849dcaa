#pragma once
// Installing the host for this user, and removing it again.
#include <string>
#include <vector>

#include "setup/host_locations.h"
#include "setup/setup_args.h"
#include "util/result.h"

namespace aruv {

// Copies `source_binary` into place, creates the token if there is none (never replaces one),
// writes the manifests and registers them; refuses a place on the way that another user could
// change. Returns what it did (with --dry-run, would do), one line each; the token's value is
// never among them.
Result<std::vector<std::string>> install_host(const SetupOptions& options, const HostLocations& where,
                                              const std::string& source_binary);

// Removes the manifests (and the browser folders left empty), registry keys, program and chat
// folder; the token only when asked. Says only what was there and is gone; with --dry-run, what
// would go, and removes nothing.
Result<std::vector<std::string>> uninstall_host(const SetupOptions& options, const HostLocations& where);

// The refusal of a link where the token belongs, naming it and the way out.
Error token_link_error(const std::string& path);

}  // namespace aruv
