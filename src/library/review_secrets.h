#pragma once
// The secret values of a definition: what it sets in env and headers (by name or by look), the
// credentials in its command, args and URL, and the values of the variables it forwards.
#include "library/snapshot.h"

namespace aruv {

// Adds to the definition's secrets (which already hold what the expansion found).
void collect_secrets(McpServerDefinition& definition, const LibraryContext& context);

}  // namespace aruv
