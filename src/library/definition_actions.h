#pragma once
// Acting on a definition the user has just seen: found again by id and the fingerprint the
// extension was shown, so that nothing is applied to a definition that changed since. Cursor's
// servers are switched (and their states read) through its own CLI; a local server is probed.
#include <string>

#include "library/snapshot.h"
#include "probe/probe_server.h"
#include "supervise/process_pool.h"
#include "util/result.h"

namespace aruv {

// The definition, or "not_found", "changed", "unsupported" (its reason), or the workspace's error
// for a workspace id.
Result<const McpServerDefinition*> find_definition(const AgentLibrary& library, const std::string& id,
                                                   const std::string& fingerprint);

// Cursor only, with a verified workspace. Switching off needs only the definition's id, so a
// changed or unusable server can always be turned off.
Status switch_cursor_server(const AgentLibrary& library, const std::string& id, const std::string& fingerprint,
                            bool enabled, ProcessPool& pool);

// Every definition's `state` from `cursor-agent mcp list`, run in the workspace (or the neutral
// folder); "unknown" and one problem when the CLI cannot tell.
void refresh_cursor_states(AgentLibrary& library, const LibraryContext& context, ProcessPool& pool);

// The probe target a stdio definition of `agent` describes. A Codex server never sees the
// variables that belong to Codex or to us, as in a Codex turn; its own "env" still applies.
ProbeTarget probe_target(const McpServerDefinition& definition, AgentId agent);

}  // namespace aruv
