#pragma once
// The MCP server run on each authenticated agent connection: initialize, ping,
// tools/list and tools/call, answered strictly in order.
#include <optional>
#include <string>

#include "bridge/browser_bridge.h"
#include "endpoint/connection_session.h"
#include "util/io.h"
#include "util/json.h"

namespace aruv {

inline constexpr const char* LATEST_PROTOCOL_VERSION = "2025-11-25";

// The "instructions" of the initialize result (768 bytes).
const std::string& mcp_instructions();

// The response to one request as compact JSON text, or nullopt for a notification. `line` is
// the text the message was parsed from (its id goes back as written).
std::optional<std::string> handle_mcp_message(const Json& message, std::string_view line,
                                              const ConnectionSession& session, BrowserBridge& bridge);

// Until the peer closes (ok) or a line or write error (returned). The first message is
// offered to the chat binding.
Status run_mcp_session(BufferedReader& in, Writer& out, ConnectionSession& session, BrowserBridge& bridge);

}  // namespace aruv
