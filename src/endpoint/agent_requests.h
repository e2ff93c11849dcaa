#pragma once
// The requests an agent writes to the relay's stdin, read one at a time and made ready to go
// to the host (or answered by the relay itself).
#include <optional>
#include <string>

#include "endpoint/request_id.h"
#include "util/io.h"
#include "util/json.h"

namespace aruv {

struct AgentRequest {
  Json message;
  std::string line;  // what goes to the host, newline included
  RequestId id;
  std::optional<std::string> answer;  // set when the relay answers it without the host
  std::optional<Json> cancels;        // a notifications/cancelled: the id of the request it ends
  bool is_tool_call() const;
};

class AgentRequests {
 public:
  // With `answer_oversized`, a line over the limit is answered with an error and skipped;
  // without, it ends the input with "Incomplete or oversized message".
  explicit AgentRequests(Reader& agent_in, bool answer_oversized = false)
      : from_agent_(agent_in), answer_oversized_(answer_oversized) {}
  // The next request, or the next cancel; other notifications are skipped (the host never
  // needs them). nullopt at the end of input; a line error or unreadable JSON is returned.
  Result<std::optional<AgentRequest>> next();

 private:
  // The oversized line whose first kMaxRequestLine + 1 bytes are in `head`, read to its end.
  Result<AgentRequest> answer_oversized(const std::string& head);

  BufferedReader from_agent_;
  bool answer_oversized_;
};

}  // namespace aruv
