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
// global locations.
AgentLibrary load_library(const LibraryContext& context, const LocationEnv& env,
                          std::optional<Result<std::string>> workspace);

}  // namespace aruv
