#pragma once
// The library as the extension receives it.
#include "library/snapshot.h"
#include "util/json.h"

namespace aruv {

Json definition_json(const McpServerDefinition& definition);
Json skill_json(const SkillDefinition& skill, const LibraryContext& context);
// {"agent", "workspace", "sources", "mcp", "skills", "problems"}.
Json listing_json(const AgentLibrary& library, const LibraryContext& context);

}  // namespace aruv
