#pragma once
// The MCP server run on each authenticated agent connection: initialize, ping,
// tools/list and tools/call, answered strictly in order.
#include <functional>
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

// Runs one validated browser tool call: the result object as compact JSON text, or the failure
// text that the agent gets as a tool error.
using ToolCaller = std::function<Result<std::string>(const std::string& name, const Json& arguments)>;

// The response to one request as compact JSON text, or nullopt for a notification. `line` is
// the text the message was parsed from (its id goes back as written). The host and a relay
// without a host answer with this same code.
std::optional<std::string> handle_mcp_message(const Json& message, std::string_view line, const ToolCaller& call_tool);

// A tools/call result that reports `text` as a failed call.
std::string tool_error_result(const std::string& text);

// Until the peer closes (ok) or a line or write error (returned). The first message is
// offered to the chat binding.
Status run_mcp_session(BufferedReader& in, Writer& out, ConnectionSession& session, BrowserBridge& bridge);

}  // namespace aruv
