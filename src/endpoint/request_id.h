#pragma once
// JSON-RPC request ids as the peer wrote them. A numeric id goes back with its own text: the
// JSON value type keeps 1E2 as 100.0 and large integers as doubles, and a client matches
// responses by the id it sent.
#include <string>
#include <string_view>

#include "util/json.h"

namespace aruv {

struct RequestId {
  Json value;        // null when the request has none
  std::string text;  // what goes after "id": in the response
};

// The raw text of member `key` of the top-level object in `text`, which must be a valid JSON
// document; empty when there is no such member. With duplicate keys the last one counts, as
// in the parsed value.
std::string_view raw_member_text(std::string_view text, std::string_view key);

// The id of `message`, parsed from `line`.
RequestId request_id(const Json& message, std::string_view line);

// The id of a request that could not be parsed (a number beyond double range somewhere) or was
// cut short (only the start of an oversized line): the text of the top-level "id" member when
// it is found in `text` and is a complete JSON string or number, as written; else null. The
// answer then still reaches the request the agent waits on.
RequestId unparsed_request_id(std::string_view text);

// Compact response lines, members in byte order.
std::string result_response_text(const RequestId& id, std::string_view result);
std::string error_response_text(const RequestId& id, int code, const std::string& message);
// The same with the error's "data" member.
std::string error_response_text(const RequestId& id, int code, const std::string& message, const Json& data);

// `message` written out with its "id" member replaced by the id's own text.
std::string message_text_with_id(Json message, const RequestId& id);

}  // namespace aruv
