#pragma once
// The rules that make a definition unusable, in the order their reasons take precedence.
#include <cstddef>
#include <optional>
#include <string>

#include "library/review_rendering.h"
#include "library/snapshot.h"

namespace aruv {

// The reason of the first rule that applies; none when the definition can be used.
// `detail_bytes` is the length of the whole detail before it was cut.
std::optional<std::string> find_reason(const McpServerDefinition& definition, const LibraryContext& context,
                                       const Rendering& rendering, size_t detail_bytes);

}  // namespace aruv
