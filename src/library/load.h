#pragma once
// Building one agent's library snapshot from its configuration files and skill folders.
#include <optional>
#include <string>

#include "library/locations.h"
#include "library/snapshot.h"

namespace aruv {

// This machine's context: home folder, path style, neutral folder and environment.
LibraryContext native_library_context(AgentId agent);
LocationEnv native_location_env();
PathStyle native_path_style();

// The snapshot for the workspace outcome (unset: none given). A refused workspace leaves only the
// global locations. At most two loads run at once in the process; others wait for one to end.
AgentLibrary load_library(const LibraryContext& context, const LocationEnv& env,
                          std::optional<Result<std::string>> workspace);

// After a caller has dropped a library: when a large load ran since the last call, gives the
// memory freed since back to the system.
void give_back_library_memory();

}  // namespace aruv
