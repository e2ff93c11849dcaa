#pragma once
// The MCP server run on each authenticated agent connection: initialize, ping,
// tools/list and tools/call for the handshake revisions, and the same tools for clients of the
// 2026-07-28 revision, whose requests carry their version in "_meta" and need no initialize.
// Requests are answered strictly in order; a cancel ends the wait of the request it names.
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
// The revision without initialize, served beside the ones above.
inline constexpr const char* kStatelessProtocolVersion = "2026-07-28";
// Results of tools/list and server/discover may be cached this long: the catalogue is fixed for
// a given program.
inline constexpr int kListTtlMs = 3600000;

// The "instructions" of the initialize result (768 bytes).
const std::string& mcp_instructions();

// Runs one validated browser tool call of request `id`: the result object as compact JSON text,
// nothing when the caller has answered the agent with it already, or the failure text that the
// agent gets as a tool error.
using ToolCaller =
    std::function<Result<std::optional<std::string>>(const std::string& name, const Json& arguments, const RequestId& id)>;

// The response to one request as compact JSON text, or nullopt when there is nothing to write:
// a notification, or a tool call its caller answered. For subscriptions/listen it is the
// acknowledgement, and the request stays open with no response ever. `line` is
// the text the message was parsed from (its id goes back as written). The host and a relay
// without a host answer with this same code.
std::optional<std::string> handle_mcp_message(const Json& message, std::string_view line, const ToolCaller& call_tool);

// The response line that carries a tool call's result object (compact JSON text) for `request`:
// a request of the stateless revision gets its result marked as such.
std::string tool_response_text(const Json& request, const RequestId& id, std::string_view result);

// A tools/call result that reports `text` as a failed call.
std::string tool_error_result(const std::string& text);

// A subscriptions/listen of the stateless revision: it is answered only by its acknowledgement.
bool is_listen_request(const Json& message);

// The request id a `notifications/cancelled` names, or nullopt for any other message.
std::optional<Json> cancelled_request(const Json& message);

// Until the peer closes (ok) or a line or write error (returned). The first message is
// offered to the chat binding. While a request is served the connection is still read, so a
// cancel for it ends its wait; `interrupt_reads` makes a read in progress return, for when the
// session ends before its peer closes.
Status run_mcp_session(BufferedReader& in, Writer& out, ConnectionSession& session, BrowserBridge& bridge,
                       const std::function<void()>& interrupt_reads = {});

}  // namespace aruv
