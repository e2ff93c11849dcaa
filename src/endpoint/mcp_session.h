#pragma once
// The MCP server run on each authenticated agent connection: initialize, ping,
// tools/list and tools/call, answered strictly in order.
#include <functional>
#include <optional>
#include <string>

#include "bridge/browser_bridge.h"
#include "endpoint/connection_session.h"
#include "endpoint/request_id.h"
#include "util/io.h"
#include "util/json.h"

namespace aruv {

inline constexpr const char* LATEST_PROTOCOL_VERSION = "2025-11-25";

// The "instructions" of the initialize result (768 bytes).
const std::string& mcp_instructions();

// Runs one validated browser tool call of request `id`: the result object as compact JSON text,
// nothing when the caller has answered the agent with it already, or the failure text that the
// agent gets as a tool error.
using ToolCaller =
    std::function<Result<std::optional<std::string>>(const std::string& name, const Json& arguments, const RequestId& id)>;

// The response to one request as compact JSON text, or nullopt when there is nothing to write:
// a notification, or a tool call its caller answered. `line` is
// the text the message was parsed from (its id goes back as written). The host and a relay
// without a host answer with this same code.
std::optional<std::string> handle_mcp_message(const Json& message, std::string_view line, const ToolCaller& call_tool);

// A tools/call result that reports `text` as a failed call.
std::string tool_error_result(const std::string& text);

// Until the peer closes (ok) or a line or write error (returned). The first message is
// offered to the chat binding.
Status run_mcp_session(BufferedReader& in, Writer& out, ConnectionSession& session, BrowserBridge& bridge);

}  // namespace aruv
