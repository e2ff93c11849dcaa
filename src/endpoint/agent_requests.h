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
  bool is_tool_call() const;
};

class AgentRequests {
 public:
  explicit AgentRequests(Reader& agent_in) : from_agent_(agent_in) {}
  // The next request; notifications are skipped (the host never needs them). nullopt at the
  // end of input; a line error or unreadable JSON is returned.
  Result<std::optional<AgentRequest>> next();

 private:
  BufferedReader from_agent_;
};

}  // namespace aruv
